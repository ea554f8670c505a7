/*
 * Turns pointer and wheel input into camera moves in stages that hand results on through members.
 * PointerHandling leaves the last pan step in preDx and preDy, and a release raises flag_fly,
 * after which PhysicsStep repeats that step. Zooms and slides are tried on forFly before the
 * camera moves, and AfterUpdate returns the probe to the camera and derives new speeds from the
 * height. Without a main camera these stages move nothing.
 */
#include "freelook/KThirdPersonView.h"

#include <cmath>

#include "freelook/EnumField.h"
#include "platform/input/Input.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/TweenEngine.h"

namespace guide {

using engine::Quaternion;
using engine::SceneObject;
using engine::Vector3;

namespace {
// Marks a ray that met nothing; callers compare with it exactly.
const Vector3 kNoHit{-1, -1, -1};
}

SceneObject* KThirdPersonView::CameraObject() const {
  engine::Camera* cam = mainCamera.Get();
  return cam ? &cam->Object() : nullptr;
}

engine::Input* KThirdPersonView::In() const { return GetEngine().Get<engine::Input>(); }

void KThirdPersonView::OnStart() {
  // A camera handed over through MainCamera before the start is kept.
  if (!mainCamera) mainCamera = engine::Camera::Main();
  SceneObject* cam = CameraObject();
  if (!cam) return;
  SceneObject* probe = GetEngine().CreateObject("fly", cam);
  probe->SetLocalPosition({0, 0, 0});
  probe->SetLocalEulerAngles({0, 0, 0});
  forFly = engine::ObjectRef(probe);
}

void KThirdPersonView::Update() {
  // The deltas describe the current frame only, so they are cleared even when there is no camera
  // or input.
  delta_x = delta_y = delta_z = 0;
  SceneObject* cam = CameraObject();
  engine::Input* in = In();
  if (!cam || !in) return;

  const float s = in->ScrollDelta();
  if (s != 0) {
    playAnimation = false;
    delta_z = -(s * ZoomSpeed);
    if (SceneObject* probe = forFly.Get()) {
      // The probe takes the step first. If it ends too low, the camera stays where it is, and
      // AfterUpdate undoes the probe's offset because the wheel moved in this frame.
      probe->Translate({0, 0, s * ZoomSpeed});
      if (probe->Position().y > OriginalHeight + 0.1f) cam->Translate({0, 0, s * ZoomSpeed});
    }
  }

  if (in->AnyButtonDown()) {
    flag_view_enable = true;
    playAnimation = false;
    PointerHandling();
  } else if (flag_view_enable) {
    PointerHandling();
  }
}

// Relies on Update having checked the camera and the input; it uses both without a test of its
// own.
void KThirdPersonView::PointerHandling() {
  SceneObject* cam = CameraObject();
  engine::Input& in = *In();
  const engine::Vector2 motion = in.PointerMotion();

  // Clicks are counted on release. Releases at 0 s and 0.2 s bring the count to 2 before the first
  // Delay clears it at 0.3 s; a second one at 0.4 s finds the count back at 0.
  if (in.GetButtonUp(0)) {
    flag_fly = true;
    ++leftMouseDown;
    StartTask(Delay());
  }
  if (leftMouseDown == 2) {
    leftMouseDown = 0;
    // The inverted mask lets the ray hit everything except layer 8.
    const Vector3 c = GetMouseWorldPosition(~engine::LayerMask(8));
    CameraFlyAround(cam, c);
    return;
  }
  if (in.GetButtonDown(0)) {
    flag_fly = false;
    preDx = preDy = 0;
  }
  if (in.GetButtonDown(1)) preDx = 0;
  if (in.GetButton(0)) {
    delta_x = motion.x * MovingSpeed;
    delta_y = motion.y * MovingSpeed;
    // A frame without motion keeps the previous step, so a release just after the pointer stops
    // can still drift.
    if (delta_x != 0 || delta_y != 0) {
      preDx = delta_x;
      preDy = delta_y;
    }
    StartTask(DelayToFly(0.15f));
    // Only the yaw is used, so panning keeps the camera's height whatever its pitch. The minus
    // signs move the camera against the pointer, which makes the ground follow it.
    const float yaw = cam->EulerAngles().y;
    cam->SetPosition(cam->Position() + Quaternion::Euler(0, yaw, 0) * Vector3(-delta_x, 0, -delta_y));
  }
  if (in.GetButton(1)) {
    if (motion.x != 0 || motion.y != 0) {
      RotateSelf();
    } else {
      return;  // holding still: no slide this frame
    }
  }
  if (in.GetButton(2)) DragCamera();
}

engine::Task KThirdPersonView::Delay() {
  co_await engine::Wait(0.3f);
  leftMouseDown = 0;
}

// One such task starts in every frame of a primary hold. While the button is still down when it
// resumes, it wipes the stored step, so a quick flick drifts on but a hold longer than the delay
// tends to end without drift.
engine::Task KThirdPersonView::DelayToFly(float time) {
  co_await engine::Wait(time);
  if (!flag_fly) preDx = preDy = 0;
}

void KThirdPersonView::PhysicsStep() {
  SceneObject* cam = CameraObject();
  if (!cam) return;
  // The stored step is one frame's pan, repeated undamped in each physics step: 0.2 at 50 steps a
  // second is 10 units a second. The yaw is read anew each time, so turning the camera bends the
  // drift.
  if (flag_fly) {
    rotation = Quaternion::Euler(0, cam->EulerAngles().y, 0);
    cam->SetPosition(cam->Position() + rotation * Vector3(-preDx, 0, -preDy));
  }
  if (playAnimation) {
    const Vector3 e = cam->EulerAngles();
    // A full turn takes 360 / 0.45 = 800 physics steps.
    cam->SetEulerAngles({e.x, e.y + 0.45f, e.z});
  }
}

void KThirdPersonView::AfterUpdate() {
  engine::Input* in = In();
  if (!in || !CameraObject()) return;
  const Vector3 pointer(in->PointerPosition().x, in->PointerPosition().y, 0);
  if (pointer != prePos || in->ScrollDelta() != 0) {
    AdjustSensitivity(GetHeight(30));
    prePos = pointer;
    if (SceneObject* probe = forFly.Get()) {
      probe->SetLocalPosition({0, 0, 0});
      probe->SetLocalEulerAngles({0, 0, 0});
    }
  }
}

// Distance straight down to the given layer, or -1 without a camera, a physics world or a hit.
float KThirdPersonView::GetHeight(int layer) const {
  SceneObject* cam = CameraObject();
  const auto* world = GetEngine().Get<engine::PhysicsWorld>();
  if (!cam || !world) return -1;
  const auto hit = world->Raycast({cam->Position(), Vector3::Down()}, engine::kUnlimited, engine::LayerMask(layer));
  return hit ? hit->distance : -1;
}

Vector3 KThirdPersonView::GetScreenCenterDistance(int layer) const {
  const engine::Camera* cam = mainCamera.Get();
  const auto* world = GetEngine().Get<engine::PhysicsWorld>();
  if (!cam || !world) return kNoHit;
  const int cx = GetEngine().ScreenWidth() / 2;
  const int cy = GetEngine().ScreenHeight() / 2;
  const auto hit = world->Raycast(cam->ScreenPointToRay({static_cast<float>(cx), static_cast<float>(cy), 0}), 1000,
                                  engine::LayerMask(layer));
  return hit ? hit->point : kNoHit;
}

// With the view centre on the ground, h = 10 gives a zoom speed of 8; with no ground there it
// gives 15. MovingSpeed becomes 1 and the near plane 2. The authored speeds therefore last only
// until the first call. The absolute value keeps the near plane positive when h is -1.
void KThirdPersonView::AdjustSensitivity(float h) {
  const Vector3 c = GetScreenCenterDistance(30);
  ZoomSpeed = (c != kNoHit && h <= 15) ? 0.8f * h : 0.5f * h + 10;
  MovingSpeed = 0.05f * h + 0.5f;
  if (engine::Camera* cam = mainCamera.Get()) cam->nearClipPlane = 0.2f * std::abs(h);
}

void KThirdPersonView::RotateSelf() {
  SceneObject* cam = CameraObject();
  engine::Input* in = In();
  if (!cam || !in) return;
  const engine::Vector2 motion = in->PointerMotion();
  const Vector3 e = cam->EulerAngles();
  float pitch = e.x;
  const float yaw = e.y;
  // Keep the view from tipping over the straight-down pose.
  if (pitch >= 87 && pitch <= 89) {
    pitch = 88;
  } else if (pitch == 90) {
    pitch = motion.y > 0 ? 87 : 90;
  }
  cam->SetEulerAngles({pitch - motion.y * sensitivityY, yaw + motion.x * sensitivityX, 0});
}

void KThirdPersonView::DragCamera() {
  SceneObject* cam = CameraObject();
  SceneObject* probe = forFly.Get();
  engine::Input* in = In();
  if (!cam || !probe || !in) return;
  const engine::Vector2 motion = in->PointerMotion();
  const Vector3 v(-motion.x * MovingSpeed, -motion.y * MovingSpeed, 0);
  probe->Translate(v);
  // A refused slide leaves the camera in place, with no margin above OriginalHeight.
  if (probe->Position().y > OriginalHeight) cam->Translate(v);
}

Vector3 KThirdPersonView::GetMouseWorldPosition(uint32_t layerMask) const {
  const engine::Camera* cam = mainCamera.Get();
  if (!cam) return {};
  const engine::Vector2 p = In() ? In()->PointerPosition() : engine::Vector2();
  if (const auto* world = GetEngine().Get<engine::PhysicsWorld>()) {
    if (const auto hit = world->Raycast(cam->ScreenPointToRay({p.x, p.y, 0}), 1000, layerMask)) return hit->point;
  }
  // Nothing under the pointer: a point 20 units out along the view, taken from the world origin.
  return cam->Object().TransformDirection({0, 0, 20});
}

void KThirdPersonView::CameraFlyAround(SceneObject* tf, Vector3 p) {
  if (!tf) return;
  const Vector3 c = tf->Position();
  const float dx = c.x - p.x;
  const float dz = c.z - p.z;
  // beta is the camera's angle round p in the x-z plane. acos(k) gives an angle from 0 to pi/2,
  // and the signs of dx and dz place it in its quadrant. For dx = -3 and dz = 4, r is 5, k is 0.6
  // and acos(k) is 0.927, so beta is 2.214; r * cos and r * sin of it give back -3 and 4.
  const float r = std::sqrt(dx * dx + dz * dz);
  const float k = r > 0 ? std::abs(dx) / r : 0;
  constexpr float pi = 3.1415927f;
  if (dx > 0 && dz > 0) {
    beta = std::acos(k);
  } else if (dx < 0 && dz > 0) {
    beta = pi - std::acos(k);
  } else if (dx < 0 && dz < 0) {
    beta = std::acos(k) + pi;
  } else if (dx > 0 && dz < 0) {
    beta = -std::acos(k);
  } else if (dx == 0 && dz > 0) {
    beta = pi / 2;
  } else if (dx == 0 && dz < 0) {
    beta = 3 * pi / 2;
  } else if (dx > 0 && dz == 0) {
    beta = 0;
  } else if (dx < 0 && dz == 0) {
    beta = pi;
  }  // directly above the point: beta stays, the circle has no radius

  Vector3 points[37];
  // Both ends are the exact camera position, so the circle closes without rounding error. The 35
  // points between lie 10 degrees apart.
  points[0] = points[36] = c;
  for (int i = 1; i <= 35; ++i) {
    const float a = beta + static_cast<float>(i) * 10 * 0.017453292f;
    points[i] = {r * std::cos(a) + p.x, c.y, r * std::sin(a) + p.z};
  }
  GetEngine().Get<engine::TweenEngine>()->MovePath(*tf, points, 10,
                                                   {.ease = engine::Ease::Linear, .loops = 1, .faceAlongPath = true});
}

// Removes at most one turn before clamping. With limits -80 and 80, 370 becomes 10, but 800
// becomes 440 and ends at 80.
float KThirdPersonView::ClampAngle(float angle, float min, float max) {
  if (angle < -360) angle += 360;
  if (angle > 360) angle -= 360;
  return angle < min ? min : angle > max ? max : angle;
}

}  // namespace guide

guide::KThirdPersonView::KEnum engine::FieldCodec<guide::KThirdPersonView::KEnum>::Decode(const Value& v,
                                                                                          LoadContext& ctx) {
  using K = guide::KThirdPersonView::KEnum;
  // Numbers are matched against these rows too, so a value without a row cannot be loaded: 1 reads
  // as CAM_DRAGMODE, while 2 fails with the list of names.
  static const std::pair<std::string_view, K> kNames[] = {{"CAM_FLYMODE", K::CAM_FLYMODE},
                                                          {"CAM_DRAGMODE", K::CAM_DRAGMODE}};
  return guide::DecodeEnum(v, ctx, kNames);
}
