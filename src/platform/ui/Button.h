// A button: a control whose press calls the operations bound to it in the scene.
#pragma once

#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/ComponentRegistry.h"

namespace engine {

class Button : public Component {
 public:
  std::vector<ControlBinding> onClick;
  bool interactable = true;

  // A user's press (through the UI, a scenario or a test): calls every binding in order. A
  // button that is not interactable, or not active and enabled, ignores it.
  void Press();
};

}  // namespace engine
