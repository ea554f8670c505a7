/*
 * Turns three broadcast messages into camera flights and resets. A flight message parents the
 * camera to the selected model, then starts a position tween, a rotation tween and a task that
 * ends the flight; the flags flying and finished carry the state between the handlers. Once a
 * flight has ended, finished refuses further ones until a reset message clears it. The remembered
 * start pose outlives those resets, so a later flight can begin from it.
 */
#include "ar/CameraFly.h"

#include <functional>
#include <string>

#include "core/API.h"
#include "core/Messages.h"
#include "core/TraceKinds.h"
#include "platform/base/Log.h"
#include "platform/base/Quaternion.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace guide {

using engine::Vector3;

namespace {
const Vector3 kZero{0, 0, 0};

struct ViewingPose {
  Vector3 position;
  Vector3 euler;
};

// Where the camera looks at a model from, in the model's own frame.
ViewingPose ViewingPoseOf(const std::string& modelName) {
  if (modelName == "yundingguanguang") return {{6.867f, 2036, -1600}, {41, 0, 0}};
  // In the model's units: under a uniform model scale of 0.1 this is 45 along the model's y and
  // -90 along its z.
  return {{0, 450, -900}, {20, 0, 0}};
}
}  // namespace

void CameraFly::OnStart() {
  mTransform = engine::ObjectRef(&Object());
  auto& messages = GetEngine().Messages();
  messages.Listen(this, messages::kCameraFlyToViewModel,
                  std::function<void(float)>([this](float t) { FlyToViewPos(t); }));
  messages.Listen(this, messages::kCameraUsingCompeleted, std::function<void()>([this] { OnUsingCompeleted(); }));
  messages.Listen(this, messages::kStopCameraTween, std::function<void()>([this] { OnStopCameraTween(); }));
}

void CameraFly::FlyToViewPos(float time) {
  engine::SceneObject* model = API::SelObj.Get();
  engine::SceneObject* cam = mTransform.Get();
  if (!model || !cam || flying || finished) return;
  // Comes before the pose is read, because the local position tested, remembered and tweened below
  // is relative to the model.
  cam->SetParent(model, true);

  // A camera sitting exactly on the model's origin starts from the pose of an earlier flight;
  // any other start pose is remembered for later.
  if (cam->LocalPosition() == kZero && lastCameraPos != kZero) {
    cam->SetLocalPosition(lastCameraPos);
    cam->SetLocalEulerAngles(lastCameraRot);
  } else if (cam->LocalPosition() != kZero) {
    lastCameraPos = cam->LocalPosition();
    lastCameraRot = cam->LocalEulerAngles();
  }

  flying = true;
  const ViewingPose pose = ViewingPoseOf(model->Name());
  // Both origin fields hold the flight's destination, not its start.
  originPos = pose.position;
  originEuler = pose.euler;
  API::lockCamera = true;

  auto& tweens = *GetEngine().Get<engine::TweenEngine>();
  tweener1 = tweens.MoveLocal(*cam, originPos, time, {.ease = engine::Ease::InOutSine});
  tweener2 = tweens.RotateLocal(*cam, engine::Quaternion::Euler(originEuler), time,
                                {.ease = engine::Ease::Linear, .loops = 1});
  engine::LogInfo(std::string("is active: ") + (cam->ActiveInHierarchy() ? "True" : "False"));
  GetEngine().GetTrace().Emit(
      kinds::kCameraFly, {engine::TraceField("model", model->Path()), engine::TraceField::Number("duration", time)});
  StartTask(DelayStopFlying(time));
}

engine::Task CameraFly::DelayStopFlying(float time) {
  // The extra 0.1 seconds lets both local tweens end before the parent changes: a 2 second flight
  // is closed at 2.1.
  co_await engine::Wait(time + 0.1f);
  API::lockCamera = false;
  if (engine::SceneObject* cam = mTransform.Get()) cam->SetParent(nullptr, true);
  flying = false;
  finished = true;
  GetEngine().GetTrace().Emit(kinds::kCameraArrive, {});
}

void CameraFly::OnUsingCompeleted() {
  if (engine::SceneObject* cam = mTransform.Get()) {
    cam->SetParent(nullptr, true);
    cam->SetPosition(kZero);
    cam->SetEulerAngles(kZero);
  }
  flying = false;
  finished = false;
  GetEngine().GetTrace().Emit(kinds::kCameraReset, {engine::TraceField("by", messages::kCameraUsingCompeleted)});
}

void CameraFly::OnStopCameraTween() {
  if (tweener1 || tweener2) {
    auto& tweens = *GetEngine().Get<engine::TweenEngine>();
    tweens.Kill(tweener1);
    tweens.Kill(tweener2);
  }
  // A pending DelayStopFlying would set finished after this reset: stopped 1 second into a 2
  // second flight, it would do so 1.1 seconds later and the next flight would be refused.
  StopAllTasks();
  if (engine::SceneObject* cam = mTransform.Get()) {
    cam->SetPosition(kZero);
    cam->SetEulerAngles(kZero);
  }
  flying = false;
  finished = false;
  GetEngine().GetTrace().Emit(kinds::kCameraReset, {engine::TraceField("by", messages::kStopCameraTween)});
}

}  // namespace guide
