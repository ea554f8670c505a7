// The frame-exact cases of the scan tip, the tracking handler and the model's appearance, run
// through the AR tracker's own delivery: poses before the frame's per-frame calls, status
// changes after them (ArTracker.h). Frame F is the tracking frame in which the script makes a
// change; "after F" is what holds once that frame has run.
#include <gtest/gtest.h>

#include "ar/ArTestSupport.h"
#include "ar/Diban.h"
#include "ar/ModelAppear.h"
#include "core/Messages.h"
#include "core/TIPControl.h"
#include "platform/ui/UIImage.h"

using engine::TrackingScriptStep;
using engine::TrackingStatus;
using engine::Vector3;
using guide::API;

namespace {

class TrackerDelivery : public ar_testing::ArSceneTest {
 protected:
  TrackerDelivery() {
    AddModelsHolder();
    parts = AddTarget("qingxiushan");
    handler = Wire(parts);
    tip = E().CreateObject("Tip");
    tip->AddComponent<engine::UIImage>();
    scanner = E().CreateObject("Scanner");
    tip->AddComponent<guide::TIPControl>()->ScannerGO = scanner;
    E().Step();
    tracker->Initialize();
    tracker->Start();
    E().Step();  // tracking frame 1
  }
  // Runs frames up to and including tracking frame `frame`.
  void RunTo(int64_t frame) {
    while (tracker->TrackingFrame() < frame) E().Step();
  }
  bool TipShown() { return tip->GetComponent<engine::UIImage>()->Enabled() && scanner->ActiveSelf(); }
  size_t Flights() { return T().Count(engine::kinds::kBroadcast, "message", guide::messages::kCameraFlyToViewModel); }

  ar_testing::TargetParts parts;
  guide::KQDefaultTrackableEventHandler* handler = nullptr;
  engine::SceneObject* tip = nullptr;
  engine::SceneObject* scanner = nullptr;
};

// Found in frame F: the count is 1 after F; the plane shows in F; the label follows its plane
// in the next run of the per-frame steps (F + 1) and sits 10 pixels right of the title's screen
// point from then on; the scan tip, which looked in F before the find, hides in F + 1. Lost in
// frame G: plane and label hide at once, the count is 0 after G, the tip shows in G + 1.
TEST_F(TrackerDelivery, ScanTipAndLabelFollowTheFindAndTheLoss) {
  Script().Script(TrackingScriptStep("qingxiushan", 5).WithPose({0, 0, 600}, {270, 0, 0}));
  Script().Script(TrackingScriptStep("qingxiushan", 30, TrackingStatus::NoPose));
  RunTo(4);
  EXPECT_TRUE(TipShown());
  RunTo(5);
  EXPECT_EQ(API::TrackedCount, 1);
  EXPECT_TRUE(parts.plane->ActiveSelf());
  EXPECT_FALSE(parts.label->ActiveSelf());
  EXPECT_TRUE(TipShown());
  RunTo(6);
  EXPECT_TRUE(parts.label->ActiveSelf());
  EXPECT_FALSE(TipShown());
  const Vector3 title = engine::Camera::Main()->WorldToScreenPoint(parts.title->Position());
  EXPECT_NEAR(parts.label->Position().x, title.x + 10, 1e-3);
  EXPECT_NEAR(parts.label->Position().y, title.y, 1e-3);
  RunTo(30);
  EXPECT_EQ(API::TrackedCount, 0);
  EXPECT_FALSE(parts.plane->ActiveSelf());
  EXPECT_FALSE(parts.label->ActiveSelf());
  EXPECT_FALSE(TipShown());
  RunTo(31);
  EXPECT_TRUE(TipShown());
}

// Without a plane the label shows 0.2 seconds (20 frames) after the find, from the handler's
// timed task.
TEST_F(TrackerDelivery, LabelWithoutAPlaneShowsTwoTenthsOfASecondAfterTheFind) {
  E().DestroyImmediate(parts.plane);
  parts.label->SetActive(false);
  Script().Script(TrackingScriptStep("qingxiushan", 5).WithPose({0, 0, 600}));
  RunTo(24);
  EXPECT_FALSE(parts.label->ActiveSelf());
  RunTo(25);
  EXPECT_TRUE(parts.label->ActiveSelf());
}

// A model on a tracked, moving target takes the target's pose in each of its first 49 frames
// and is handed over in its 50th; a loss of its target during the growth hands it over at once
// in the frame of the loss (the model's own step of that frame has followed the target
// still), and the growth's end asks for the flight again.
TEST_F(TrackerDelivery, ModelFollowsTheTrackedPoseAndIsHandedOverAtTheLoss) {
  Script().Script(TrackingScriptStep("qingxiushan", 2).WithPose({0, 0, 600}).WithVelocity({1, 0, 0}));
  RunTo(2);
  auto* model = E().CreateObject("qingxiushan");
  model->SetLocalScale({0.01f, 0.01f, 0.01f});
  auto* appear = model->AddComponent<guide::ModelAppear>();
  appear->trackableTF = parts.target;
  API::SelObj = model;
  for (int f = 1; f <= 20; ++f) {
    E().Step();
    ASSERT_EQ(model->Position(), parts.target->Position()) << "frame " << f;
  }
  const int64_t lostAt = tracker->TrackingFrame() + 1;
  Script().Script(TrackingScriptStep("qingxiushan", lostAt, TrackingStatus::NoPose));
  RunTo(lostAt);
  EXPECT_FALSE(appear->trackableTF);
  EXPECT_EQ(model->Position(), parts.target->Position());
  EXPECT_EQ(Flights(), 1u);
  EXPECT_TRUE(API::isModelview);
  E().RunFrames(28);  // 49 frames of growth in all
  EXPECT_LT(model->LocalScale().x, 1);
  E().Step();
  EXPECT_TRUE(model->LocalScale().ExactlyEqual(Vector3::One()));
  EXPECT_EQ(Flights(), 2u);
  API::SelObj.Reset();
}

}  // namespace
