// The on-screen debug overlay: draws the text that API::Log collects, with a "clean" button.
//
// API::Log makes the one overlay object ("~DebugTools" under "~ME~") when it needs it; the
// overlay text lives in a static field and survives scene loads, the object ends with its
// scene.
#pragma once

#include <string>

#include "platform/base/Ref.h"
#include "platform/scene/Component.h"

namespace guide {

class DebugTools : public engine::Component {
 public:
  static std::string log;
  static engine::ObjectRef obj;

 protected:
  void OnCreate() override;
  void OnGui() override;
};

}  // namespace guide
