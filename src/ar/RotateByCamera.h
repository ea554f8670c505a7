// Keeps its object upright and turned about its vertical axis so that its backward side faces
// the camera, while its first child is active. Made by scene files or model templates.
#pragma once

#include "platform/base/Ref.h"
#include "platform/scene/Component.h"

namespace guide {

class RotateByCamera : public engine::Component {
 public:
  engine::ObjectRef mCameraTF;  // the main camera unless the scene sets another
  engine::ObjectRef mTransform;
  engine::ObjectRef childTF;

 protected:
  void OnStart() override;
  void Update() override;
};

}  // namespace guide
