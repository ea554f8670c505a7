// A camera: a pinhole projection of world points to screen pixels and back.
//
// Screen points are pixels with the origin at the bottom left; z of a projected point is its
// depth along the camera's forward axis. The field of view is vertical, in degrees; the
// projection uses the camera object's world position and rotation (not its scale). The main
// camera is the first enabled camera on an active object tagged "MainCamera".
//
// An AR camera shows a camera picture: with that picture's intrinsics set (SetIntrinsics), the
// projection is the picture's, scaled to cover the screen (CameraIntrinsics.h), so a point lands
// on the screen exactly where the picture shows it; fieldOfView then follows the intrinsics.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/base/CameraIntrinsics.h"
#include "platform/base/Ray.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"

namespace engine {

class Camera : public Component {
 public:
  float fieldOfView = 60;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;

  static Camera* Main();
  // Called by SceneObject::SetTag: a tag change may make another camera the main one.
  static void NoteTagChanged();

  Vector3 WorldToScreenPoint(Vector3 world) const;
  // The world point at screen (x, y) and depth z in front of the camera.
  Vector3 ScreenToWorldPoint(Vector3 screen) const;
  // A ray from the camera through the screen point (z is ignored).
  Ray ScreenPointToRay(Vector3 screen) const;
  float Aspect() const;

  // The projection in screen pixels as drawn now: from the intrinsics when set, else from the
  // field of view (centred, square pixels). A renderer builds its projection matrix from it.
  ScreenProjection Projection() const;
  void SetIntrinsics(const CameraIntrinsics& intrinsics);
  void ClearIntrinsics() {
    intrinsics_.reset();
    ++intrinsicsVersion_;
  }
  // All that WorldToScreenPoint and ScreenToWorldPoint read besides the camera object's world
  // pose: with equal keys and an unchanged pose (PoseStamp), a projected point is the same.
  struct ProjectionKey {
    uint32_t fieldOfViewBits = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    uint64_t intrinsicsVersion = 0;
    bool operator==(const ProjectionKey&) const = default;
  };
  ProjectionKey KeyOfProjection() const;
  const std::optional<CameraIntrinsics>& Intrinsics() const { return intrinsics_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  // tan(fieldOfView / 2), worked out again only when the field of view changes.
  float TanHalfFov() const;
  // Aspect() for a screen of width x height, worked out again only when the size changes.
  float AspectOf(int width, int height) const;
  mutable float tanFor_ = -1;
  mutable float tan_ = 0;
  mutable int aspectWidth_ = -1;
  mutable int aspectHeight_ = -1;
  mutable float aspect_ = 1;
  std::optional<CameraIntrinsics> intrinsics_;
  uint64_t intrinsicsVersion_ = 0;  // counts the changes of intrinsics_
};

}  // namespace engine
