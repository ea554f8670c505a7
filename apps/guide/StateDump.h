// State dumps and expectations of scenarios: the app's shared state, an object's pose and
// active state, a label's text, an image's sprite, an audio source, the web view.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/scene/Engine.h"

namespace guide_program {

// The fields of one "dump" event for a selector ({"api": "SelKey"}, {"object": path}, ...).
std::vector<engine::TraceField> Dump(engine::Engine& e, const engine::Value& selector);
// Whether what `expectation` says holds; `why` tells what was found.
bool Expect(engine::Engine& e, const engine::Value& expectation, std::string& why);
// The value of one field of API as JSON, or "" for a name API does not have.
std::string ApiFieldJson(const std::string& name);
std::vector<std::string> ApiFieldNames();

}  // namespace guide_program
