// KThirdPersonView: the pointer-driven camera controller of free-look scenes.
//
// It moves the scene's main camera: the primary button pans over the ground (and lets the camera
// drift on after a release, until the next primary press), a double click flies the camera once
// round the clicked point in 10 seconds, the secondary button turns the camera in place, the
// middle button slides it within its view plane, the scroll wheel moves it along its view. A
// probe, a child of the camera named "fly" at the camera's own pose, makes every slide and zoom
// first, and the camera follows only when the probe stays above OriginalHeight (with 0.1 to
// spare for zooms). The zoom and pan speeds and the near clip plane follow the camera's height
// above the ground layer 30. Pointer handling is off until the first press of any button.
//
// Timing within a frame: drift and self-rotation run in the physics steps, zoom and pointer
// handling in Update, the speed adjustment and probe reset in AfterUpdate; its timed tasks (the
// double-click window and the drift cut-off) resume between the last two. Pointer motion is
// read in the Input's motion units; the scroll wheel in its own units.
//
// Placed in an authored free-look scene; nothing else refers to it. It is not the AR camera's
// fly-to (CameraFly).
#pragma once

#include <cstdint>

#include "platform/base/Quaternion.h"
#include "platform/base/Ref.h"
#include "platform/base/Vector.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Component.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Task.h"

namespace engine {
class Input;
}

namespace guide {

class KThirdPersonView : public engine::Component {
 public:
  enum class KEnum { CAM_FLYMODE = 0, CAM_DRAGMODE = 1 };

  KEnum CameraViewMode = KEnum::CAM_FLYMODE;
  float OriginalHeight = 0;
  float ZoomSpeed = 5;
  float MovingSpeed = 0.1f;
  float sensitivityX = 2.5f;
  float sensitivityY = 2.5f;
  engine::Ref<engine::Camera> mainCamera;
  engine::ObjectRef forFly;
  float delta_x = 0;
  float delta_y = 0;
  float delta_z = 0;
  float preDx = 0;
  float preDy = 0;
  engine::Quaternion rotation;
  bool flag_fly = false;
  bool flag_view_enable = false;
  int leftMouseDown = 0;
  bool playAnimation = false;
  engine::Vector3 prePos;
  float beta = 0;

  // The write-only property MainCamera: the camera to move.
  void SetMainCamera(engine::Ref<engine::Camera> camera) { mainCamera = camera; }

  void CameraSelfRotate() { playAnimation = true; }
  // Flies `tf` once round the vertical through (p.x, p.z) along a circle at its own height.
  void CameraFlyAround(engine::SceneObject* tf, engine::Vector3 p);
  engine::Vector3 GetMouseWorldPosition(uint32_t layerMask) const;
  float GetHeight(int layer) const;
  engine::Vector3 GetScreenCenterDistance(int layer) const;
  void AdjustSensitivity(float height);
  void RotateSelf();
  void DragCamera();
  engine::Task Delay();
  engine::Task DelayToFly(float time);

  static float ClampAngle(float angle, float min, float max);

 protected:
  void OnStart() override;
  void Update() override;
  void PhysicsStep() override;
  void AfterUpdate() override;

 private:
  engine::SceneObject* CameraObject() const;
  engine::Input* In() const;
  void PointerHandling();
};

}  // namespace guide

template <>
struct engine::FieldCodec<guide::KThirdPersonView::KEnum> {
  static guide::KThirdPersonView::KEnum Decode(const Value& v, LoadContext& ctx);
};
