// State dumps and expectations of scenarios: the app's shared state, an object's pose, active
// state and laid-out rectangle, a label's text, an image's sprite, an audio source, the web
// view, a component's public fields, the debug overlay's text.
//
// Free functions over a running engine; the scenario runner writes their results into the
// trace. Selectors and checks are those of docs/scenarios.md.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/Value.h"
#include "platform/scene/Engine.h"

namespace guide_program {

// The fields of one "dump" event for a selector ({"api": "SelKey"}, {"object": path}, ...).
std::vector<engine::TraceField> Dump(engine::Engine& e, const engine::Value& selector);
// Whether what `expectation` says holds: what held ("Canvas/Quit active is true"), or an error
// that names each check that failed, with what it expected and what it found.
engine::Result<std::string> Expect(engine::Engine& e, const engine::Value& expectation);
// The value of one field of API as JSON, or "" for a name API does not have.
std::string ApiFieldJson(const std::string& name);
std::vector<std::string> ApiFieldNames();

}  // namespace guide_program
