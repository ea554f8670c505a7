// Keeps its scene object (with the root it belongs to) alive across scene loads, from its
// start on. Made by scene files; the object then lives until the process ends.
#pragma once

#include "platform/scene/Component.h"

namespace guide {

class DontDestroy : public engine::Component {
 protected:
  void OnStart() override;
};

}  // namespace guide
