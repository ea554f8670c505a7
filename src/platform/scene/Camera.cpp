#include "platform/scene/Camera.h"

#include <cmath>
#include <vector>

#include "platform/scene/Engine.h"

namespace engine {

namespace {
// Enabled cameras on active objects, in the order they were enabled. Main() is called every
// frame by several components; a short list keeps it from walking the scene.
std::vector<Camera*>& EnabledCameras() {
  static std::vector<Camera*> cameras;
  return cameras;
}
}  // namespace

void Camera::OnEnable() { EnabledCameras().push_back(this); }

void Camera::OnDisable() { std::erase(EnabledCameras(), this); }

Camera* Camera::Main() {
  for (Camera* c : EnabledCameras()) {
    if (c->Object().CompareTag("MainCamera")) return c;
  }
  return nullptr;
}

float Camera::Aspect() const {
  const Engine& e = GetEngine();
  return e.ScreenHeight() > 0 ? static_cast<float>(e.ScreenWidth()) / static_cast<float>(e.ScreenHeight()) : 1.0f;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  const SceneObject& o = Object();
  const Vector3 p = o.Rotation().Inverse() * (world - o.Position());
  const Engine& e = GetEngine();
  const float t = std::tan(fieldOfView * 0.5f * kDeg2Rad);
  const float depth = p.z == 0 ? 1e-6f : p.z;
  const float nx = p.x / (depth * t * Aspect());
  const float ny = p.y / (depth * t);
  return {(nx + 1) * 0.5f * static_cast<float>(e.ScreenWidth()), (ny + 1) * 0.5f * static_cast<float>(e.ScreenHeight()),
          p.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  const Engine& e = GetEngine();
  const float t = std::tan(fieldOfView * 0.5f * kDeg2Rad);
  const float nx = screen.x / static_cast<float>(e.ScreenWidth()) * 2 - 1;
  const float ny = screen.y / static_cast<float>(e.ScreenHeight()) * 2 - 1;
  const Vector3 local(nx * t * Aspect() * screen.z, ny * t * screen.z, screen.z);
  return Object().Position() + Object().Rotation() * local;
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
  const Vector3 far = ScreenToWorldPoint({screen.x, screen.y, 1.0f});
  const Vector3 origin = Object().Position();
  return {origin, (far - origin).Normalized()};
}

}  // namespace engine
