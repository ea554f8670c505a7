#include "platform/scene/Camera.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/base/BitCast.h"
#include "platform/scene/Engine.h"

namespace engine {

namespace {
// Enabled cameras on active objects, in the order they were enabled. Main() is called every
// frame by several components (once per tracked target by the labels); a short list keeps it
// from walking the scene, and its answer is kept until a camera is enabled or disabled or any
// object's tag changes, the only things that can change it.
struct Cameras {
  std::vector<Camera*> enabled;
  uint64_t changes = 0;
  // Starts unequal to `changes`, so the first Main() searches instead of returning the initial
  // null.
  uint64_t mainFor = UINT64_MAX;  // the count of changes that `main` answers
  Camera* main = nullptr;
};
Cameras& AllCameras() {
  static Cameras cameras;
  return cameras;
}
}  // namespace

void Camera::OnEnable() {
  AllCameras().enabled.push_back(this);
  ++AllCameras().changes;
}

void Camera::OnDisable() {
  // The list holds plain pointers, so a camera has to leave it here before it is destroyed.
  std::erase(AllCameras().enabled, this);
  ++AllCameras().changes;
}

void Camera::NoteTagChanged() { ++AllCameras().changes; }

Camera* Camera::Main() {
  Cameras& cameras = AllCameras();
  if (cameras.mainFor == cameras.changes) return cameras.main;
  cameras.main = nullptr;
  for (Camera* c : cameras.enabled) {
    if (c->Object().CompareTag("MainCamera")) {
      cameras.main = c;
      break;
    }
  }
  // A null answer is kept too: with no tagged camera, the search is not repeated until something
  // changes.
  cameras.mainFor = cameras.changes;
  return cameras.main;
}

float Camera::TanHalfFov() const {
  if (fieldOfView != tanFor_) {
    // In double, rounded once: the float tangents of the C libraries disagree (glibc's and
    // emscripten's musl for about one field of view in eight, 60 degrees among them), the
    // double ones, rounded to float, agree; so the same scene projects alike everywhere.
    tan_ = static_cast<float>(std::tan(static_cast<double>(fieldOfView * 0.5f * kDeg2Rad)));
    tanFor_ = fieldOfView;
  }
  return tan_;
}

float Camera::AspectOf(int width, int height) const {
  if (width != aspectWidth_ || height != aspectHeight_) {
    aspect_ = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    aspectWidth_ = width;
    aspectHeight_ = height;
  }
  return aspect_;
}

float Camera::Aspect() const {
  const Engine& e = GetEngine();
  return AspectOf(e.ScreenWidth(), e.ScreenHeight());
}

ScreenProjection Camera::Projection() const {
  const Engine& e = GetEngine();
  if (intrinsics_) return intrinsics_->ForScreen(e.ScreenWidth(), e.ScreenHeight());
  ScreenProjection p;
  // At 60 degrees and a height of 1080, fy is 540 / 0.577, about 935 pixels per unit of x/z or
  // y/z.
  p.fx = p.fy = 0.5 * e.ScreenHeight() / std::tan(fieldOfView * 0.5 * kDeg2Rad);
  p.cx = 0.5 * e.ScreenWidth();
  p.cy = 0.5 * e.ScreenHeight();
  return p;
}

Camera::ProjectionKey Camera::KeyOfProjection() const {
  const Engine& e = GetEngine();
  return {std::bit_cast<uint32_t>(fieldOfView), e.ScreenWidth(), e.ScreenHeight(), intrinsicsVersion_};
}

void Camera::SetIntrinsics(const CameraIntrinsics& intrinsics) {
  intrinsics_ = intrinsics;
  ++intrinsicsVersion_;
  const Engine& e = GetEngine();
  const ScreenProjection p = intrinsics.ForScreen(e.ScreenWidth(), e.ScreenHeight());
  // Inverts the formula in Projection(): height 1080 with fy about 935 gives back 60 degrees.
  fieldOfView = static_cast<float>(2 * std::atan(0.5 * e.ScreenHeight() / p.fy) * kRad2Deg);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  const SceneObject& o = Object();
  const Quaternion turn = o.Rotation().Inverse();
  const Vector3 offset = world - o.Position();
  // A camera without a turn leaves a plain offset as it is, as the product would (IsPlain).
  const Vector3 p = IsExactIdentity(turn) && IsPlain(offset) ? offset : turn * offset;
  if (intrinsics_) {
    const ScreenProjection k = Projection();
    const double depth = p.z == 0 ? 1e-6 : p.z;
    return {static_cast<float>(k.cx + k.fx * p.x / depth), static_cast<float>(k.cy + k.fy * p.y / depth), p.z};
  }
  const Engine& e = GetEngine();
  const int width = e.ScreenWidth(), height = e.ScreenHeight();
  const float t = TanHalfFov();
  const float depth = p.z == 0 ? 1e-6f : p.z;
  const float nx = p.x / (depth * t * AspectOf(width, height));
  const float ny = p.y / (depth * t);
  return {(nx + 1) * 0.5f * static_cast<float>(width), (ny + 1) * 0.5f * static_cast<float>(height), p.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  if (intrinsics_) {
    const ScreenProjection k = Projection();
    const Vector3 local(static_cast<float>((screen.x - k.cx) / k.fx * screen.z),
                        static_cast<float>((screen.y - k.cy) / k.fy * screen.z), screen.z);
    return Object().Position() + Object().Rotation() * local;
  }
  const Engine& e = GetEngine();
  const float t = TanHalfFov();
  const float nx = screen.x / static_cast<float>(e.ScreenWidth()) * 2 - 1;
  const float ny = screen.y / static_cast<float>(e.ScreenHeight()) * 2 - 1;
  const Vector3 local(nx * t * Aspect() * screen.z, ny * t * screen.z, screen.z);
  return Object().Position() + Object().Rotation() * local;
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
  // Depth 1 is enough, as any positive depth gives the same direction; depth 0 would give the
  // camera's own position and no direction.
  const Vector3 far = ScreenToWorldPoint({screen.x, screen.y, 1.0f});
  const Vector3 origin = Object().Position();
  return {origin, (far - origin).Normalized()};
}

}  // namespace engine
