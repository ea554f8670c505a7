// A 4x4 single-precision matrix in GL's column-major layout, for the renderer's transforms:
// an object's model matrix from its pose chain, and the view and projection of a Camera that
// match Camera::WorldToScreenPoint exactly. A plain value; not part of the app's maths.
#pragma once

#include "platform/base/Quaternion.h"
#include "platform/base/Vector.h"

namespace engine {

class Camera;
class SceneObject;

struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 Identity() { return {}; }
  // Translation, rotation, scale: a point is scaled, then turned, then moved.
  static Matrix4 Trs(Vector3 t, Quaternion r, Vector3 s);
  // The world transform of an object: its local TRS after its parents'.
  static Matrix4 ModelOf(const SceneObject& object);
  // World to camera space of a pose (camera looks along +z, y up).
  static Matrix4 ViewOf(Vector3 position, Quaternion rotation);
  // The pinhole projection of a camera: vertical field of view in degrees, the aspect of the
  // app's screen, near and far planes; camera space z is the depth (left-handed).
  static Matrix4 Perspective(float fovDegrees, float aspect, float nearPlane, float farPlane);
  // The camera's view-projection.
  static Matrix4 ViewProjectionOf(const Camera& camera);
  // Screen pixels (origin bottom left) of a screen of this size to clip space.
  static Matrix4 ScreenOrtho(float width, float height);

  Vector3 TransformPoint(Vector3 p) const;
  Vector3 TransformDirection(Vector3 d) const;
  // Clip-space w of a transformed point (for projections).
  float ClipW(Vector3 p) const { return m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]; }
};

Matrix4 operator*(const Matrix4& a, const Matrix4& b);

}  // namespace engine
