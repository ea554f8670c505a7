/*
 * Each frame turns the object towards the camera and then reduces that rotation to its vertical
 * part.
 */
#include "ar/RotateByCamera.h"

#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"

namespace guide {

void RotateByCamera::OnStart() {
  if (!mCameraTF) {
    if (engine::Camera* main = engine::Camera::Main()) mCameraTF = &main->Object();
  }
  mTransform = &Object();
  if (Object().ChildCount() > 0) childTF = Object().Child(0);
}

void RotateByCamera::Update() {
  engine::SceneObject* child = childTF.Get();
  engine::SceneObject* camera = mCameraTF.Get();
  engine::SceneObject* self = mTransform.Get();
  if (!child || !child->ActiveInHierarchy() || !camera || !self) return;
  self->LookAt(camera->Position(), engine::Vector3::Up());
  // Dropping x and z removes the tilt LookAt gave; a local yaw of 30 degrees becomes 210, which
  // turns the back to the camera.
  self->SetLocalEulerAngles({0, self->LocalEulerAngles().y + 180, 0});
}

}  // namespace guide
