#include <gtest/gtest.h>

#include "ar/AppearAnimation.h"
#include "ar/ArTestSupport.h"
#include "ar/Diban.h"
#include "ar/ModelAppear.h"
#include "ar/RotateByCamera.h"
#include "core/Messages.h"

using engine::Vector3;
using guide::API;
using guide::ModelAppear;

namespace {

class ModelAppearance : public ar_testing::ArSceneTest {
 protected:
  // A model as the gesture controller makes it: at the origin, with a ground plate (found at
  // start among the active descendants).
  ModelAppear* MakeModel(Vector3 scale, engine::SceneObject* follow) {
    model = E().CreateObject("qingxiushan");
    model->SetLocalScale(scale);
    plate = E().CreateObject("plate", E().CreateObject("body", model));
    plate->AddComponent<guide::Diban>();
    auto* appear = model->AddComponent<ModelAppear>();
    appear->trackableTF = follow;
    return appear;
  }
  size_t Flights() { return T().Count(engine::kinds::kBroadcast, "message", guide::messages::kCameraFlyToViewModel); }

  engine::SceneObject* model = nullptr;
  engine::SceneObject* plate = nullptr;
};

// From 0.01 the model follows its target for 49 frames; in the 50th it is set to full size,
// stays where it was, shows its plate and asks once for the camera flight of 2 seconds.
TEST_F(ModelAppearance, GrowsInFiftyFramesThenHandsOver) {
  auto* target = E().CreateObject("qingxiushan_target");
  MakeModel({0.01f, 0.01f, 0.01f}, target);
  for (int f = 1; f <= 49; ++f) {
    target->SetPosition({static_cast<float>(f), 0, 100});
    target->SetEulerAngles({0, static_cast<float>(f), 0});
    E().Step();
    if (f == 1) plate->SetActive(false);
    ASSERT_LT(model->LocalScale().x, 1) << "frame " << f;
    EXPECT_EQ(model->Position(), target->Position());
    EXPECT_EQ(model->Rotation(), target->Rotation());
  }
  EXPECT_EQ(Flights(), 0u);
  EXPECT_FALSE(API::isModelview);
  target->SetPosition({500, 0, 100});
  E().Step();
  EXPECT_TRUE(model->LocalScale().ExactlyEqual(Vector3::One()));
  EXPECT_EQ(model->Position(), Vector3(49, 0, 100));
  EXPECT_EQ(Flights(), 1u);
  EXPECT_EQ(T().Last(engine::kinds::kBroadcast)->Get("arg"), "2");
  EXPECT_TRUE(API::isModelview);
  EXPECT_TRUE(plate->ActiveSelf());
  E().RunFrames(10);
  EXPECT_EQ(Flights(), 1u);
  EXPECT_EQ(model->Position(), Vector3(49, 0, 100));
}

// Every component grows by 0.02 per frame; the x component decides the end.
TEST_F(ModelAppearance, GrowsEachComponentAlike) {
  MakeModel({0.01f, 0.2f, 0.5f}, nullptr);
  E().RunFrames(49);
  EXPECT_NEAR(model->LocalScale().x, 0.99f, 1e-4);
  EXPECT_NEAR(model->LocalScale().y, 1.18f, 1e-4);
  EXPECT_NEAR(model->LocalScale().z, 1.48f, 1e-4);
  E().Step();
  EXPECT_TRUE(model->LocalScale().ExactlyEqual(Vector3::One()));
  // A template already at 0.98 or more, or above 1, is handed over in its first frame.
  for (float x : {0.98f, 1.5f}) {
    SCOPED_TRACE(x);
    T().Clear();
    E().DestroyImmediate(model);
    MakeModel({x, x, x}, nullptr);
    E().Step();
    EXPECT_TRUE(model->LocalScale().ExactlyEqual(Vector3::One()));
    EXPECT_EQ(Flights(), 1u);
  }
}

// Stopping the following, or an early hand-off by the tracking handler, leaves the model where
// it is while it keeps growing; an early hand-off asks for the flight again at full size.
TEST_F(ModelAppearance, EarlyStopsKeepTheModelInPlace) {
  for (bool handOff : {false, true}) {
    SCOPED_TRACE(handOff ? "hand-off" : "stop tracking");
    T().Clear();
    auto* target = E().CreateObject("target");
    target->SetPosition({3, 4, 5});
    auto* appear = MakeModel({0.01f, 0.01f, 0.01f}, target);
    E().RunFrames(10);
    if (handOff) {
      appear->CallCameraHere();
    } else {
      appear->StopTracking();
    }
    EXPECT_EQ(Flights(), handOff ? 1u : 0u);
    target->SetPosition({90, 90, 90});
    E().RunFrames(39);
    EXPECT_EQ(model->Position(), Vector3(3, 4, 5));
    EXPECT_TRUE(appear->scaling);
    E().Step();
    EXPECT_FALSE(appear->scaling);
    EXPECT_EQ(Flights(), handOff ? 2u : 1u);
    E().DestroyImmediate(model);
    E().DestroyImmediate(target);
  }
}

// A destroyed target ends the following; a model without a plate hands over all the same.
TEST_F(ModelAppearance, SurvivesAMissingTargetAndPlate) {
  auto* target = E().CreateObject("target");
  auto* appear = MakeModel({0.5f, 0.5f, 0.5f}, target);
  E().DestroyImmediate(plate);
  E().Step();
  E().DestroyImmediate(target);
  E().RunFrames(30);
  EXPECT_FALSE(appear->scaling);
  EXPECT_FALSE(appear->diban);
  EXPECT_EQ(Flights(), 1u);
}

// The tilt runs at 180 degrees per second in the physics steps and stops at exactly the final
// angle; enabled again, it restarts from 0 with the y angle at 180.
TEST_F(ModelAppearance, AppearAnimationTiltsInOnEveryEnabling) {
  auto* o = E().CreateObject("sign");
  o->SetLocalEulerAngles({0, 0, 15});
  auto* anim = o->AddComponent<guide::AppearAnimation>();
  // 60 degrees at 3.6 per 0.02-second step: 17 steps, the 17th in frame 34.
  E().RunFrames(33);
  EXPECT_TRUE(anim->rotate);
  EXPECT_NEAR(o->LocalEulerAngles().x, 57.6f, 1e-3);
  E().Step();
  EXPECT_FALSE(anim->rotate);
  EXPECT_NEAR(o->LocalEulerAngles().x, 60, 1e-3);
  EXPECT_NEAR(o->LocalEulerAngles().z, 15, 1e-3);

  anim->SetEnabled(false);
  anim->SetEnabled(true);
  EXPECT_TRUE(anim->rotate);
  EXPECT_NEAR(o->LocalEulerAngles().x, 0, 1e-3);
  EXPECT_NEAR(o->LocalEulerAngles().y, 180, 1e-3);
  EXPECT_NEAR(o->LocalEulerAngles().z, 15, 1e-3);
  E().RunFrames(40);
  EXPECT_NEAR(o->LocalEulerAngles().x, 60, 1e-3);
  EXPECT_NEAR(o->LocalEulerAngles().y, 180, 1e-3);
}

// The object turns about its vertical axis with its back to the camera while its first child
// is shown, and keeps its last orientation while the child is hidden.
TEST_F(ModelAppearance, RotateByCameraFacesTheCamera) {
  camera->SetPosition({0, 10, 0});
  auto* sign = E().CreateObject("sign");
  sign->SetPosition({0, 0, 20});
  auto* child = E().CreateObject("face", sign);
  sign->AddComponent<guide::RotateByCamera>();
  E().Step();
  // Forward points away from the camera (+z), upright.
  EXPECT_EQ(sign->Forward(), Vector3(0, 0, 1));
  EXPECT_NEAR(sign->LocalEulerAngles().x, 0, 1e-3);
  camera->SetPosition({20, 0, 20});
  E().Step();
  EXPECT_EQ(sign->Forward(), Vector3(-1, 0, 0));
  child->SetActive(false);
  camera->SetPosition({0, 0, 0});
  E().Step();
  EXPECT_EQ(sign->Forward(), Vector3(-1, 0, 0));
  // Without children nothing turns.
  auto* bare = E().CreateObject("bare");
  bare->AddComponent<guide::RotateByCamera>();
  E().Step();
  EXPECT_EQ(bare->Forward(), Vector3(0, 0, 1));
}

}  // namespace
