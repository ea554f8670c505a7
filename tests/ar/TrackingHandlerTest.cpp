#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ar/ArTestSupport.h"
#include "ar/ModelAppear.h"
#include "core/TIPControl.h"
#include "platform/ui/UIImage.h"

using engine::TrackingStatus;
using engine::Vector3;
using guide::API;
using guide::KQDefaultTrackableEventHandler;

namespace {

class TrackingHandler : public ar_testing::ArSceneTest {};

// A target that passes through several found statuses is counted once; losing it gives the
// count back, so the scan tip returns with nothing in view.
TEST_F(TrackingHandler, CountsATargetOnceWhileFound) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan");
  auto* tip = E().CreateObject("Tip");
  tip->AddComponent<engine::UIImage>();
  auto* scanner = E().CreateObject("Scanner");
  tip->AddComponent<guide::TIPControl>()->ScannerGO = scanner;
  Wire(a);
  EXPECT_TRUE(tip->GetComponent<engine::UIImage>()->Enabled());

  a.image->SetStatus(TrackingStatus::Detected);
  a.image->SetStatus(TrackingStatus::Tracked);
  a.image->SetStatus(TrackingStatus::ExtendedTracked);
  EXPECT_EQ(API::TrackedCount, 1);
  // The found steps still run on every found notification.
  EXPECT_EQ(T().Count(engine::kinds::kLog, "text", "qingxiushan found"), 3u);
  E().Step();
  EXPECT_FALSE(tip->GetComponent<engine::UIImage>()->Enabled());
  EXPECT_FALSE(scanner->ActiveSelf());

  a.image->SetStatus(TrackingStatus::Limited);
  a.image->SetStatus(TrackingStatus::NoPose);
  EXPECT_EQ(API::TrackedCount, 0);
  EXPECT_EQ(T().Count(engine::kinds::kBroadcast, "message", "StopYanHua"), 2u);
  E().Step();
  EXPECT_TRUE(tip->GetComponent<engine::UIImage>()->Enabled());
  EXPECT_TRUE(scanner->ActiveSelf());
}

// Two targets in view count 2; one passing from limited to no pose lowers the count once; a
// lost notification with the count at 0 leaves it at 0; a handler that goes away while its
// target is found gives its count back.
TEST_F(TrackingHandler, CountsEachTargetInViewAndNeverBelowZero) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan");
  auto b = AddTarget("longhushan");
  Wire(a);
  auto* hb = Wire(b);
  a.image->SetStatus(TrackingStatus::Tracked);
  b.image->SetStatus(TrackingStatus::Tracked);
  EXPECT_EQ(API::TrackedCount, 2);
  b.image->SetStatus(TrackingStatus::Limited);
  EXPECT_EQ(API::TrackedCount, 1);
  b.image->SetStatus(TrackingStatus::NoPose);
  EXPECT_EQ(API::TrackedCount, 1);

  a.image->SetStatus(TrackingStatus::NoPose);
  EXPECT_EQ(API::TrackedCount, 0);
  API::TrackedCount = 0;
  hb->OnTrackableStateChanged(TrackingStatus::NoPose, TrackingStatus::NoPose);
  hb->OnTrackableStateChanged(TrackingStatus::NoPose, TrackingStatus::Limited);
  EXPECT_EQ(API::TrackedCount, 0);

  b.image->SetStatus(TrackingStatus::Detected);
  EXPECT_EQ(API::TrackedCount, 1);
  E().DestroyImmediate(b.target);
  EXPECT_EQ(API::TrackedCount, 0);
}

// The first find makes one target holder named by the key under the models holder, with the
// target's pose and local scale; the title and plane move under it without moving on screen. A
// second find makes none.
TEST_F(TrackingHandler, FirstFindMakesTheTargetHolderOnce) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan");
  a.target->SetPosition({10, 20, 300});
  a.target->SetEulerAngles({0, 30, 0});
  a.target->SetLocalScale({2, 2, 2});
  auto* h = Wire(a);
  EXPECT_FALSE(a.plane->ActiveSelf());
  const Vector3 titleAt = a.title->Position();

  a.image->SetStatus(TrackingStatus::Tracked);
  ASSERT_EQ(models->ChildCount(), 1u);
  engine::SceneObject* holder = models->Child(0);
  EXPECT_EQ(holder->Name(), "qingxiushan");
  EXPECT_EQ(h->parentOfThis.Get(), holder);
  EXPECT_EQ(h->parentOfModels.Get(), models);
  EXPECT_EQ(holder->Position(), Vector3(10, 20, 300));
  EXPECT_NEAR(holder->EulerAngles().y, 30, 1e-3);
  EXPECT_EQ(holder->LocalScale(), Vector3(2, 2, 2));
  EXPECT_EQ(a.title->Parent(), holder);
  EXPECT_EQ(a.plane->Parent(), holder);
  EXPECT_EQ(a.title->Position(), titleAt);
  EXPECT_TRUE(a.plane->ActiveSelf());

  a.image->SetStatus(TrackingStatus::NoPose);
  a.image->SetStatus(TrackingStatus::Tracked);
  EXPECT_EQ(models->ChildCount(), 1u);
}

// Without a tagged models holder no target holder is made: title and plane stay on the target
// and the filter moves nothing.
TEST_F(TrackingHandler, NoTaggedModelsHolderMeansNoTargetHolder) {
  AddModelsHolder(/*tagged=*/false);
  auto a = AddTarget("qingxiushan");
  auto* h = Wire(a);
  a.image->SetStatus(TrackingStatus::Tracked);
  EXPECT_EQ(models->ChildCount(), 0u);
  EXPECT_EQ(a.plane->Parent(), a.target);
  EXPECT_FALSE(h->parentOfThis);
  a.target->SetPosition({100, 0, 0});
  E().RunFrames(6);
  EXPECT_EQ(models->Position(), Vector3(0, 0, 0));
}

// Missing plane, title and label: the steps that need them are skipped, nothing crashes.
TEST_F(TrackingHandler, MissingLinksSkipTheirSteps) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan", false, false, false);
  Wire(a);
  a.image->SetStatus(TrackingStatus::Tracked);
  E().RunFrames(30);
  a.image->SetStatus(TrackingStatus::NoPose);
  E().RunFrames(2);
  EXPECT_EQ(API::TrackedCount, 0);
  // A handler on an object without a trackable registers nowhere.
  auto* lone = E().CreateObject("lone")->AddComponent<KQDefaultTrackableEventHandler>();
  E().Step();
  EXPECT_FALSE(lone->mTrackable);
}

// The label shows in the first frame after the plane is shown, sits 10 pixels right of the
// title's screen point every frame, and hides at once on a loss.
TEST_F(TrackingHandler, LabelFollowsTheTitleOnScreen) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan");
  a.target->SetPosition({50, 30, 400});
  Wire(a);
  a.label->SetActive(false);
  a.image->SetStatus(TrackingStatus::Tracked);
  EXPECT_FALSE(a.label->ActiveSelf());
  auto* cam = camera->GetComponent<engine::Camera>();
  for (int frame = 0; frame < 3; ++frame) {
    E().Step();
    EXPECT_TRUE(a.label->ActiveSelf());
    const Vector3 sp = cam->WorldToScreenPoint(a.title->Position());
    const Vector3 at = a.label->Position();
    EXPECT_NEAR(at.x, sp.x + 10, 1e-3);
    EXPECT_NEAR(at.y, sp.y, 1e-3);
    EXPECT_NEAR(at.z, 0, 1e-3);
    camera->SetPosition({static_cast<float>(frame) * 7, 0, 0});
  }
  a.image->SetStatus(TrackingStatus::NoPose);
  EXPECT_FALSE(a.label->ActiveSelf());
  EXPECT_FALSE(a.plane->ActiveSelf());
}

// The label is placed again after each change of anything it follows, to where the title's
// screen point then puts it (to the bit), and a frame in which nothing changed leaves it as it
// was placed. A change that moves the holder shows a frame later, as the filter moves the
// holder after the label is placed.
TEST_F(TrackingHandler, LabelIsPlacedAgainAfterEachChangeItFollows) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan");
  a.target->SetPosition({50, 30, 400});
  Wire(a);
  a.image->SetStatus(TrackingStatus::Tracked);
  auto* cam = camera->GetComponent<engine::Camera>();
  // Off centre, pixels not square: not the field of view's projection.
  engine::CameraIntrinsics picture{.fx = 520, .fy = 500, .cx = 300, .cy = 260, .width = 640, .height = 480};
  auto placedRight = [&] {
    const Vector3 sp = cam->WorldToScreenPoint(a.title->Position());
    return a.label->LocalPosition().ExactlyEqual(labels->InverseTransformPoint({sp.x + 10, sp.y, 0}));
  };
  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"the camera moves",
       [&] {
         camera->SetPosition({5, -3, 0});
       }},
      {"the camera turns",
       [&] {
         camera->SetEulerAngles({0, 4, 0});
       }},
      {"the field of view", [&] { cam->fieldOfView = 50; }},
      {"the screen's size", [&] { E().SetScreenSize(1280, 720); }},
      {"the camera picture's intrinsics", [&] { cam->SetIntrinsics(picture); }},
      {"only their principal point (the same field of view)",
       [&] {
         picture.cx = 340;
         cam->SetIntrinsics(picture);
       }},
      {"intrinsics cleared", [&] { cam->ClearIntrinsics(); }},
      {"the target jumps, the filter moves the holder",
       [&] {
         a.target->SetPosition({90, 30, 400});
       }},
      {"the title moves on the holder",
       [&] {
         a.title->SetLocalPosition({-30, 5, 0});
       }},
      {"the title moves to another parent", [&] { a.title->SetParent(a.target, false); }},
      {"the label holder moves",
       [&] {
         labels->SetLocalPosition({3, 4, 0});
       }},
      {"the canvas moves",
       [&] {
         canvas->SetLocalPosition({1, 2, 0});
       }},
      {"something else moves the label",
       [&] {
         a.label->SetPosition({0, 0, 0});
       }},
  };
  E().Step();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(placedRight());
    c.make();
    E().Step();
    E().Step();
    EXPECT_TRUE(placedRight());
    const uint64_t placed = a.label->PoseVersion();
    E().Step();
    EXPECT_EQ(a.label->PoseVersion(), placed);
  }
}

// Without a plane the label is shown by the timed task, 0.2 seconds after the find.
TEST_F(TrackingHandler, LabelShowsTwoTenthsOfASecondAfterAFind) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan", true, /*withPlane=*/false);
  Wire(a);
  a.label->SetActive(false);
  a.image->SetStatus(TrackingStatus::Tracked);
  E().RunFrames(19);
  EXPECT_FALSE(a.label->ActiveSelf());
  E().Step();
  EXPECT_TRUE(a.label->ActiveSelf());
}

// A find that passes through Detected, Tracked and ExtendedTracked (three found notifications,
// each starting the delayed show) and is lost within a fifth of a second: the label shows with
// the plane and hides with the loss, and none of the delayed shows brings it back, not even for
// a frame.
TEST_F(TrackingHandler, LabelStaysHiddenAfterALossWithinAFifthOfASecond) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan");
  Wire(a);
  const std::string key = a.image->trackerName;
  Script().Script(engine::TrackingScriptStep(key, 1, TrackingStatus::Detected).WithPose({0, 0, 500}));
  Script().Script(engine::TrackingScriptStep(key, 2, TrackingStatus::Tracked).WithPose({0, 0, 500}));
  Script().Script(engine::TrackingScriptStep(key, 3, TrackingStatus::ExtendedTracked).WithPose({0, 0, 500}));
  Script().Script(engine::TrackingScriptStep(key, 6, TrackingStatus::NoPose));
  ASSERT_TRUE(tracker->Initialize());
  ASSERT_TRUE(tracker->Start());
  std::vector<int> shown;
  for (int f = 1; f <= 40; ++f) {
    E().Step();
    if (a.label->ActiveSelf()) shown.push_back(f);
  }
  EXPECT_EQ(T().Count(engine::kinds::kLog, "text", "qingxiushan found"), 3u);
  EXPECT_EQ(shown, (std::vector<int>{2, 3, 4, 5}));
}

// Losing the target of the model in view hands it to the model view, unless a tap happened
// in the last second; losing another target leaves the model alone.
TEST_F(TrackingHandler, LossHandsTheSelectedModelOver) {
  struct Case {
    const char* model;
    bool tapWindow;
    bool handedOver;
  };
  for (const Case c :
       {Case{"qingxiushan", false, true}, Case{"qingxiushan", true, false}, Case{"longhushan", false, false}}) {
    SCOPED_TRACE(std::string(c.model) + (c.tapWindow ? " in tap window" : ""));
    API::ResetState();
    T().Clear();
    AddModelsHolder();
    auto a = AddTarget("qingxiushan");
    Wire(a);
    auto* model = E().CreateObject(c.model);
    model->SetLocalScale({0.5f, 0.5f, 0.5f});
    auto* appear = model->AddComponent<guide::ModelAppear>();
    appear->trackableTF = a.target;
    API::SelObj = model;
    API::OnTap = c.tapWindow;
    a.image->SetStatus(TrackingStatus::Tracked);
    a.image->SetStatus(TrackingStatus::NoPose);
    EXPECT_EQ(T().Count(engine::kinds::kBroadcast, "message", "Camera fly to view model"), c.handedOver ? 1u : 0u);
    EXPECT_EQ(API::isModelview, c.handedOver);
    EXPECT_EQ(static_cast<bool>(appear->trackableTF), !c.handedOver);
    E().DestroyImmediate(a.target);
    E().DestroyImmediate(model);
    E().DestroyImmediate(models);
  }
}

// A lost target destroys its attached object and names it in the stop-fireworks message.
TEST_F(TrackingHandler, LossDestroysTheAttachedObject) {
  AddModelsHolder();
  auto a = AddTarget("qingxiushan");
  auto* h = Wire(a);
  auto* fireworks = E().CreateObject("fireworks");
  h->subGo = fireworks;
  engine::ObjectRef heard;
  E().Messages().Listen(h, API::EVENT_STOP_Yanhua, [&](engine::ObjectRef o) { heard = o; });
  a.image->SetStatus(TrackingStatus::Tracked);
  a.image->SetStatus(TrackingStatus::NoPose);
  EXPECT_EQ(heard.Get(), fireworks);
  E().Step();
  EXPECT_FALSE(h->subGo);
}

// ---- the jitter filter -----------------------------------------------------------------------

class JitterFilter : public TrackingHandler {
 protected:
  void SetUp() override {
    AddModelsHolder();
    parts = AddTarget("qingxiushan");
    handler = Wire(parts);
    parts.image->SetStatus(TrackingStatus::Tracked);
    holder = handler->parentOfThis.Get();
    ASSERT_NE(holder, nullptr);
  }
  // Runs one frame with the target at `p` (and `euler`); true when the holder jumped to it.
  bool FrameAt(Vector3 p, Vector3 euler = {}) {
    const Vector3 before = holder->Position();
    parts.target->SetPosition(p);
    parts.target->SetEulerAngles(euler);
    E().Step();
    return !holder->Position().ExactlyEqual(before);
  }

  ar_testing::TargetParts parts;
  KQDefaultTrackableEventHandler* handler = nullptr;
  engine::SceneObject* holder = nullptr;
};

struct SteadyMove {
  float step;  // units per frame along x, away from where the target was found
  std::vector<int> jumps;
  float thresholdAfterFirstWindow;
};

void PrintTo(const SteadyMove& m, std::ostream* os) { *os << m.step << " units per frame"; }

class JitterFilterSteady : public JitterFilter, public ::testing::WithParamInterface<SteadyMove> {};

// Moving steadily, the holder jumps exactly in the frames the filter's thresholds say.
TEST_P(JitterFilterSteady, JumpsFollowTheThresholds) {
  const SteadyMove& c = GetParam();
  std::vector<int> jumps;
  for (int f = 1; f <= 20; ++f) {
    if (FrameAt({c.step * static_cast<float>(f), 0, 0})) {
      jumps.push_back(f);
      EXPECT_EQ(holder->Position(), parts.target->Position());
    }
    if (f == 5) {
      EXPECT_EQ(handler->thresholdD, c.thresholdAfterFirstWindow);
    }
  }
  EXPECT_EQ(jumps, c.jumps);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, JitterFilterSteady,
    ::testing::Values(SteadyMove{30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0},
                      SteadyMove{5, {2, 4, 9, 14, 19}, 25}),
    [](const ::testing::TestParamInfo<SteadyMove>& info) {
      return "By" + std::to_string(static_cast<int>(info.param.step)) + "UnitsPerFrame";
    });

// Through the running tracker: a target found at a place and seen moving steadily from there
// on (the tracker's own delivery, not statuses set by hand). Frames count from the find: the
// holder jumps where the filter's thresholds say, 5 units a frame in frames 2 and 4 and then
// every 5th frame, 30 units a frame in every frame with the threshold at 0 from frame 5.
TEST_F(TrackingHandler, TheRunningTrackerGivesTheFiltersFrames) {
  AddModelsHolder();
  for (const SteadyMove& c :
       {SteadyMove{5, {2, 4, 9, 14, 19}, 25},
        SteadyMove{30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0}}) {
    SCOPED_TRACE(c.step);
    auto parts = AddTarget("t" + std::to_string(static_cast<int>(c.step)));
    auto* handler = Wire(parts);
    Script().ClearScript();
    Script().Script(
        engine::TrackingScriptStep(parts.image->trackerName, 1).WithPose({0, 0, 500}).WithVelocity({c.step, 0, 0}));
    ASSERT_TRUE(tracker->Initialize());
    ASSERT_TRUE(tracker->Start());
    E().Step();  // tracking frame 1: found where it stands
    ASSERT_TRUE(handler->IsActived());
    engine::SceneObject* holder = handler->parentOfThis.Get();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->Position(), Vector3(0, 0, 500));
    std::vector<int> jumps;
    for (int f = 1; f <= 20; ++f) {
      const Vector3 before = holder->Position();
      E().Step();
      if (!holder->Position().ExactlyEqual(before)) jumps.push_back(f);
      if (f == 5) {
        EXPECT_EQ(handler->thresholdD, c.thresholdAfterFirstWindow);
      }
    }
    EXPECT_EQ(jumps, c.jumps);
    tracker->Stop();
    E().DestroyImmediate(parts.target);
  }
}

// A target at rest whose position trembles by up to 2 units never moves the holder; it moves
// once the target is 25 units from the holder.
TEST_F(JitterFilter, HoldsStillWhileTheTargetTrembles) {
  engine::ScriptedArTracker probe(E(), 7);
  probe.Script(engine::TrackingScriptStep("t", 1).WithTremble(2));
  const Vector3 at = holder->Position();
  for (int f = 1; f <= 40; ++f) {
    engine::TargetObservation seen;
    ASSERT_TRUE(probe.Sample("t", f, seen));
    EXPECT_FALSE(FrameAt(seen.position)) << "frame " << f;
  }
  EXPECT_EQ(holder->Position(), at);
  EXPECT_FALSE(FrameAt({24, 0, 0}));
  EXPECT_TRUE(FrameAt({25, 0, 0}));
}

// Rotation follows only in frames in which the position jumped, and only by 7 degrees or more;
// 359 to 1 degrees counts as 358.
TEST_F(JitterFilter, TurnsOnlyWithAJumpAndSevenDegrees) {
  for (int f = 1; f <= 5; ++f) FrameAt({0, 0, 0});  // a calm window: threshold 25
  ASSERT_EQ(handler->thresholdD, 25);
  EXPECT_FALSE(FrameAt({0, 0, 0}, {0, 10, 0}));
  EXPECT_NEAR(holder->EulerAngles().y, 0, 1e-3);
  EXPECT_TRUE(FrameAt({30, 0, 0}, {0, 5, 0}));
  EXPECT_NEAR(holder->EulerAngles().y, 0, 1e-3);
  EXPECT_TRUE(FrameAt({60, 0, 0}, {0, 359, 0}));
  EXPECT_NEAR(holder->EulerAngles().y, 359, 1e-3);
  EXPECT_TRUE(FrameAt({90, 0, 0}, {0, 1, 0}));
  EXPECT_NEAR(holder->EulerAngles().y, 1, 1e-3);
}

// The window, the running total and the threshold carry over a loss and a new find, and the
// new find takes a new position snapshot without moving the holder.
TEST_F(JitterFilter, CarriesOverALoss) {
  FrameAt({5, 0, 0});
  FrameAt({10, 0, 0});  // jumps (threshold 10)
  EXPECT_EQ(handler->index, 2);
  parts.image->SetStatus(TrackingStatus::NoPose);
  E().RunFrames(3);
  EXPECT_EQ(handler->index, 2);
  parts.target->SetPosition({100, 0, 0});
  parts.image->SetStatus(TrackingStatus::Tracked);
  EXPECT_EQ(handler->prePos, Vector3(100, 0, 0));
  EXPECT_EQ(holder->Position(), Vector3(10, 0, 0));
}

}  // namespace
