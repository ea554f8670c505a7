/*
 * Builds and applies the 4x4 matrices that take points from an object's own space through the
 * world and the camera to GL clip space. Elements are stored column by column, so m[12] to m[14]
 * hold the translation and the right-hand factor of a product acts first. The camera looks along
 * +z, which shapes both the view and the projection.
 */
#include "platform/render/detail/Matrix4.h"

#include <cmath>

#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace engine {

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  }
  return r;
}

// Each column is a scaled axis after rotation, so a point is scaled first, then turned, then
// moved.
Matrix4 Matrix4::Trs(Vector3 t, Quaternion r, Vector3 s) {
  const Vector3 x = r * Vector3(s.x, 0, 0);
  const Vector3 y = r * Vector3(0, s.y, 0);
  const Vector3 z = r * Vector3(0, 0, s.z);
  Matrix4 out;
  out.m[0] = x.x, out.m[1] = x.y, out.m[2] = x.z, out.m[3] = 0;
  out.m[4] = y.x, out.m[5] = y.y, out.m[6] = y.z, out.m[7] = 0;
  out.m[8] = z.x, out.m[9] = z.y, out.m[10] = z.z, out.m[11] = 0;
  out.m[12] = t.x, out.m[13] = t.y, out.m[14] = t.z, out.m[15] = 1;
  return out;
}

Matrix4 Matrix4::ModelOf(const SceneObject& object) {
  const Matrix4 local = Trs(object.LocalPosition(), object.LocalRotation(), object.LocalScale());
  // Walks up to the root. The parent's matrix stands on the left because the local transform
  // applies first.
  return object.Parent() ? ModelOf(*object.Parent()) * local : local;
}

Matrix4 Matrix4::ViewOf(Vector3 position, Quaternion rotation) {
  const Quaternion inv = rotation.Inverse();
  const Matrix4 r = Trs({}, inv, Vector3::One());
  // The inverse of "rotate, then move" undoes the move first, so the negated position has to be
  // rotated as well.
  const Vector3 t = inv * (-position);
  Matrix4 out = r;
  out.m[12] = t.x, out.m[13] = t.y, out.m[14] = t.z;
  return out;
}

Matrix4 Matrix4::Perspective(float fovDegrees, float aspect, float nearPlane, float farPlane) {
  const float t = std::tan(fovDegrees * 0.5f * kDeg2Rad);
  Matrix4 p;
  for (float& v : p.m) v = 0;
  p.m[0] = 1 / (t * aspect);
  p.m[5] = 1 / t;
  p.m[10] = (farPlane + nearPlane) / (farPlane - nearPlane);
  // Puts the view depth z into w. Together with m[10] and m[14], z at the near plane comes out as
  // -1 after the divide and at the far plane as 1.
  p.m[11] = 1;
  p.m[14] = -2 * farPlane * nearPlane / (farPlane - nearPlane);
  return p;
}

Matrix4 Matrix4::ViewProjectionOf(const Camera& camera) {
  const SceneObject& o = camera.Object();
  const float nearPlane = camera.nearClipPlane > 0 ? camera.nearClipPlane : 0.01f;
  // A far plane not beyond the near one would make the depth terms divide by zero or turn round.
  // With both planes at 0 the range becomes 0.01 to 10.
  const float farPlane = camera.farClipPlane > nearPlane ? camera.farClipPlane : nearPlane * 1000;
  // The camera's own projection (from its picture's intrinsics when set, else its field of
  // view), so drawn points land where Camera::WorldToScreenPoint puts them.
  Matrix4 p = Perspective(camera.fieldOfView, camera.Aspect(), nearPlane, farPlane);
  if (camera.Intrinsics()) {
    const ScreenProjection k = camera.Projection();
    const double w = camera.GetEngine().ScreenWidth(), h = camera.GetEngine().ScreenHeight();
    // After the divide by z, x becomes 2 * (fx * x / z + cx) / w - 1. A centre cx of 500 on a
    // screen 1000 wide gives m[8] = 0, the middle.
    p.m[0] = static_cast<float>(2 * k.fx / w);
    p.m[5] = static_cast<float>(2 * k.fy / h);
    p.m[8] = static_cast<float>(2 * k.cx / w - 1);
    p.m[9] = static_cast<float>(2 * k.cy / h - 1);
  }
  return p * ViewOf(o.Position(), o.Rotation());
}

Matrix4 Matrix4::ScreenOrtho(float width, float height) {
  Matrix4 p;
  p.m[0] = 2 / width;
  p.m[5] = 2 / height;
  p.m[10] = -1;
  p.m[12] = -1;
  p.m[13] = -1;
  return p;
}

// Computes no w and does not divide by it, so it suits model and view matrices but not a
// perspective one.
Vector3 Matrix4::TransformPoint(Vector3 p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vector3 Matrix4::TransformDirection(Vector3 d) const {
  return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
          m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

}  // namespace engine
