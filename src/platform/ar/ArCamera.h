// The AR camera: the scene object that stands for the phone's camera in an AR scene. When it
// starts it starts the AR tracker (which must have been initialised, as the start-up scene
// does); when it goes away it stops it. Made by scene files or code, owned by its object.
#pragma once

#include "platform/scene/Component.h"

namespace engine {

class ArCamera : public Component {
 protected:
  void OnStart() override;
  void OnDestroy() override;
};

}  // namespace engine
