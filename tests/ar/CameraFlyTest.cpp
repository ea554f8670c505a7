#include <gtest/gtest.h>

#include <string>

#include "ar/CameraFly.h"
#include "ar/ModelAppear.h"
#include "core/API.h"
#include "core/TraceKinds.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/TweenEngine.h"
#include "support/TestSupport.h"

using engine::SceneObject;
using engine::Vector3;
using guide::API;
using guide::CameraFly;
using testing_support::EngineTest;

using testing_support::ExpectNear;

namespace {

// The AR camera with its CameraFly, and a model to fly to, turned and scaled as ModelAppear
// leaves one.
class CameraFlyTest : public EngineTest {
 protected:
  CameraFlyTest() {
    API::ResetState();
    cam = E().CreateObject("ARCamera");
    cam->SetTag("MainCamera");
    cam->AddComponent<engine::Camera>();
    fly = cam->AddComponent<CameraFly>();
    E().Step();  // starts: CameraFly listens
  }
  ~CameraFlyTest() override { API::ResetState(); }

  SceneObject* MakeModel(const std::string& name, Vector3 at = {1, 2, 3}) {
    SceneObject* m = E().CreateObject(name);
    m->SetPosition(at);
    m->SetEulerAngles({0, 30, 0});
    m->SetLocalScale({0.01f, 0.01f, 0.01f});
    API::SelObj = engine::ObjectRef(m);
    return m;
  }
  void Fly(float seconds = 2) { E().Messages().Broadcast("Camera fly to view model", seconds); }
  size_t Tweens() { return E().Get<engine::TweenEngine>()->RunningCount(); }

  SceneObject* cam;
  CameraFly* fly;
};

// A two-second fly ends on the model's viewing pose, in the model's frame, at 2 seconds; the lock
// holds until 2.1 seconds after the message, when the camera is let go at that pose.
TEST_F(CameraFlyTest, FliesToTheViewingPoseAndUnlocksAfterTheDuration) {
  struct Case {
    const char* model;
    Vector3 pos;
    Vector3 euler;
  } cases[] = {
      {"yundingguanguang", {6.867f, 2036, -1600}, {41, 0, 0}},
      {"qingxiushan", {0, 450, -900}, {20, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    SceneObject* model = MakeModel(c.model);
    Fly();
    EXPECT_TRUE(API::lockCamera);
    EXPECT_TRUE(fly->flying);
    EXPECT_EQ(cam->Parent(), model);
    EXPECT_TRUE(Logged("is active: True"));
    E().RunFrames(200);  // 2.0 s
    EXPECT_TRUE(cam->LocalPosition().ExactlyEqual(c.pos));
    ExpectNear(cam->LocalEulerAngles(), c.euler);
    EXPECT_EQ(Tweens(), 0u);
    E().RunFrames(9);  // 2.09 s
    EXPECT_TRUE(API::lockCamera);
    EXPECT_EQ(cam->Parent(), model);
    E().Step();  // 2.1 s
    EXPECT_FALSE(API::lockCamera);
    EXPECT_EQ(cam->Parent(), nullptr);
    EXPECT_FALSE(fly->flying);
    EXPECT_TRUE(fly->finished);
    ExpectNear(cam->Position(), model->TransformPoint(c.pos), 1e-2f);
    ExpectNear(model->InverseTransformPoint(cam->Position()), c.pos, 0.5f);
    E().Messages().Broadcast("Camera using compeleted");
  }
}

// Another fly message while flying, or after arriving before a reset, changes nothing; after a
// reset the next one flies again. Without a selected model nothing happens at all.
TEST_F(CameraFlyTest, FurtherFliesWaitForAReset) {
  Fly();
  EXPECT_FALSE(fly->flying);
  EXPECT_FALSE(API::lockCamera);
  EXPECT_EQ(T().Count(guide::kinds::kCameraFly), 0u);

  MakeModel("qingxiushan");
  Fly();
  E().RunFor(1);
  const Vector3 halfway = cam->LocalPosition();
  Fly(5);
  EXPECT_EQ(T().Count(guide::kinds::kCameraFly), 1u);
  EXPECT_EQ(Tweens(), 2u);
  EXPECT_TRUE(cam->LocalPosition().ExactlyEqual(halfway));
  E().RunFor(1.2f);
  EXPECT_TRUE(fly->finished);
  const Vector3 arrived = cam->Position();
  Fly();
  E().RunFor(1);
  EXPECT_TRUE(cam->Position().ExactlyEqual(arrived));
  EXPECT_EQ(T().Count(guide::kinds::kCameraFly), 1u);

  E().Messages().Broadcast("Camera using compeleted");
  Fly();
  EXPECT_EQ(T().Count(guide::kinds::kCameraFly), 2u);
}

// A camera on the model's very origin starts from the pose of the earlier fly; the first fly
// from anywhere else remembers where it started.
TEST_F(CameraFlyTest, RemembersTheStartPose) {
  MakeModel("qingxiushan", {0, 0, 0})->SetLocalScale({1, 1, 1});
  API::SelObj->SetEulerAngles({0, 0, 0});
  cam->SetPosition({0, 10, -20});
  cam->SetEulerAngles({5, 0, 0});
  Fly();
  ExpectNear(fly->lastCameraPos, {0, 10, -20});
  ExpectNear(fly->lastCameraRot, {5, 0, 0});
  E().RunFor(2.1f);
  E().Messages().Broadcast("Camera using compeleted");
  ExpectNear(cam->Position(), {0, 0, 0});

  Fly();
  ExpectNear(cam->LocalPosition(), {0, 10, -20});
  ExpectNear(cam->LocalEulerAngles(), {5, 0, 0});
  E().RunFrames(100);  // half way; in-out sine is at one half
  ExpectNear(cam->LocalPosition(), {0, 230, -460}, 1e-2f);
}

// Both resets during a fly leave the camera at the world origin with no rotation, detached,
// with nothing running and both flags down; the lock stays for the back handling to clear.
// "Camera using compeleted" alone lets the tweens and the pending end run on.
TEST_F(CameraFlyTest, ResetsDuringAFly) {
  MakeModel("qingxiushan");
  Fly();
  E().RunFor(1);
  E().Messages().Broadcast("Camera using compeleted");
  EXPECT_EQ(cam->Parent(), nullptr);
  EXPECT_EQ(Tweens(), 2u);
  E().Messages().Broadcast("Stop Camera Tween");
  EXPECT_EQ(Tweens(), 0u);
  EXPECT_TRUE(cam->Position().ExactlyEqual({0, 0, 0}));
  ExpectNear(cam->EulerAngles(), {0, 0, 0});
  EXPECT_FALSE(fly->flying);
  EXPECT_FALSE(fly->finished);
  EXPECT_TRUE(API::lockCamera);
  E().RunFor(2);
  EXPECT_TRUE(cam->Position().ExactlyEqual({0, 0, 0}));
  EXPECT_FALSE(fly->finished);
  EXPECT_EQ(T().Count(guide::kinds::kCameraArrive), 0u);

  API::lockCamera = false;
  Fly();
  E().RunFor(1);
  E().Messages().Broadcast("Camera using compeleted");
  E().RunFor(1.2f);
  EXPECT_TRUE(fly->finished);
  EXPECT_FALSE(API::lockCamera);
  EXPECT_EQ(cam->Parent(), nullptr);
}

// "Stop Camera Tween" before any fly only puts the camera at the origin and clears the flags.
TEST_F(CameraFlyTest, StopBeforeAnyFlyOnlyResetsThePose) {
  cam->SetPosition({3, 4, 5});
  cam->SetEulerAngles({10, 20, 0});
  E().Messages().Broadcast("Stop Camera Tween");
  EXPECT_TRUE(cam->Position().ExactlyEqual({0, 0, 0}));
  ExpectNear(cam->EulerAngles(), {0, 0, 0});
  EXPECT_FALSE(fly->flying || fly->finished);
  EXPECT_FALSE(API::lockCamera);
}

// A model growing on its target hands itself over when full size, and the camera flies to it:
// the fly begins in the frame the model reaches full size and the lock is gone 2.1 seconds later.
TEST_F(CameraFlyTest, GrownModelCallsTheCameraOver) {
  SceneObject* model = MakeModel("qingxiushan", {0, 0, 0});
  model->SetLocalScale({0, 0, 0});
  model->AddComponent<guide::ModelAppear>();
  for (int i = 0; i < 60 && !API::isModelview; ++i) {
    EXPECT_FALSE(API::lockCamera);
    E().Step();
  }
  ASSERT_TRUE(API::isModelview);
  EXPECT_TRUE(API::lockCamera);
  EXPECT_EQ(cam->Parent(), model);
  E().RunFor(2.09f);
  EXPECT_TRUE(API::lockCamera);
  E().Step();
  EXPECT_FALSE(API::lockCamera);
  ExpectNear(cam->Position(), model->TransformPoint({0, 450, -900}), 1e-2f);
}

}  // namespace
