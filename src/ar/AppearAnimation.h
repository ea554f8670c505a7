// Tilts its object in about the local x axis at 180 degrees per second, from 0 to finalAngle,
// every time it is enabled, keeping the local z angle it had at start. Runs in the physics
// steps. Made by scene files or model templates.
#pragma once

#include "platform/base/Ref.h"
#include "platform/scene/Component.h"

namespace guide {

class AppearAnimation : public engine::Component {
 public:
  engine::ObjectRef mTransform;
  bool rotate = true;
  float angle = 0;
  float finalAngle = 60;
  float rotate_z = 0;

 protected:
  void OnEnable() override;
  void OnStart() override;
  void PhysicsStep() override;
};

}  // namespace guide
