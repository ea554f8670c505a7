#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ar/ArCamera.h"
#include "platform/ar/ImageTarget.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

using engine::ImageTarget;
using engine::ScriptedArTracker;
using engine::TrackingScriptStep;
using engine::TrackingStatus;
using engine::Vector3;
using testing_support::EngineTest;

namespace {

std::vector<std::string>* g_events = nullptr;

// Records its start and the status changes of the target on its object.
class Listener : public engine::Component, public engine::TrackableEventHandler {
 public:
  void OnTrackableStateChanged(TrackingStatus previous, TrackingStatus status) override {
    g_events->push_back(std::string(engine::ToString(previous)) + ">" + engine::ToString(status));
  }

 protected:
  void OnStart() override {
    g_events->push_back("start");
    if (auto* t = Object().GetComponent<ImageTarget>()) t->RegisterTrackableEventHandler(*this, *this);
  }
};

class ArTracking : public EngineTest {
 protected:
  ArTracking() {
    g_events = &events;
    tracker =
        static_cast<ScriptedArTracker*>(E().Provide<engine::ArTracker>(std::make_unique<ScriptedArTracker>(E(), 11)));
  }
  ~ArTracking() override { g_events = nullptr; }

  ImageTarget* AddTarget(const std::string& name) {
    auto* t = E().CreateObject(name)->AddComponent<ImageTarget>();
    t->trackerName = name;
    return t;
  }

  ScriptedArTracker* tracker = nullptr;
  std::vector<std::string> events;
};

// The started notice comes at the start of the frame after Start; a handler that its callback
// adds has started before the first status of that same frame reaches it.
TEST_F(ArTracking, StartNoticePrecedesTheFirstStatus) {
  ImageTarget* target = AddTarget("qingxiushan");
  tracker->Script(TrackingScriptStep("qingxiushan", 1).WithPose({1, 2, 3}));
  int notices = 0;
  tracker->RegisterStartedCallback([&] {
    ++notices;
    events.push_back("notice");
    target->Object().AddComponent<Listener>();
  });
  EXPECT_FALSE(tracker->Start());  // not initialised
  EXPECT_EQ(T().Count(engine::kinds::kTrackerError), 1u);
  ASSERT_TRUE(tracker->Initialize());
  ASSERT_TRUE(tracker->Start());
  EXPECT_FALSE(tracker->IsStarted());
  E().Step();
  EXPECT_EQ(events, (std::vector<std::string>{"notice", "start", "NoPose>Tracked"}));
  EXPECT_EQ(target->Object().Position(), Vector3(1, 2, 3));
  EXPECT_EQ(tracker->TrackingFrame(), 1);
  E().RunFrames(5);
  EXPECT_EQ(events.size(), 3u);  // an unchanged status is not reported again
  // A callback registered now waits for the next start; a restart notifies both.
  tracker->RegisterStartedCallback([&] { ++notices; });
  EXPECT_EQ(notices, 1);
  tracker->Stop();
  ASSERT_TRUE(tracker->Start());
  E().Step();
  EXPECT_EQ(notices, 3);
  EXPECT_EQ(T().Count(engine::kinds::kTrackerStart), 2u);
}

// Steps hold from their frame on; motion is per frame; a tremble stays within its bound, changes
// from frame to frame and is the same for the same seed.
TEST_F(ArTracking, ScriptGivesStatusesAndPoses) {
  tracker->Script(TrackingScriptStep("a", 10).WithPose({0, 0, 500}).WithTremble(2, 1));
  tracker->Script(TrackingScriptStep("a", 30, TrackingStatus::NoPose));
  tracker->Script(TrackingScriptStep("a", 20, TrackingStatus::ExtendedTracked)
                      .WithPose({0, 0, 0}, {0, 350, 0})
                      .WithVelocity({5, 0, 0}, {0, 5, 0}));
  engine::TargetObservation seen;
  EXPECT_FALSE(tracker->Sample("a", 9, seen));
  EXPECT_FALSE(tracker->Sample("b", 10, seen));
  ScriptedArTracker twin(E(), 11);
  twin.Script(TrackingScriptStep("a", 10).WithPose({0, 0, 500}).WithTremble(2, 1));
  Vector3 last;
  for (int f = 10; f < 20; ++f) {
    ASSERT_TRUE(tracker->Sample("a", f, seen));
    EXPECT_EQ(seen.status, TrackingStatus::Tracked);
    EXPECT_LE(engine::Distance(seen.position, {0, 0, 500}), 2.0f);
    EXPECT_FALSE(seen.position.ExactlyEqual(last));
    last = seen.position;
    engine::TargetObservation same;
    twin.Sample("a", f, same);
    EXPECT_TRUE(same.position.ExactlyEqual(seen.position));
  }
  ASSERT_TRUE(tracker->Sample("a", 22, seen));
  EXPECT_EQ(seen.status, TrackingStatus::ExtendedTracked);
  EXPECT_EQ(seen.position, Vector3(10, 0, 0));
  EXPECT_NEAR(seen.eulerAngles.y, 0, 1e-3);  // 350 + 2 * 5, wrapped
  ASSERT_TRUE(tracker->Sample("a", 31, seen));
  EXPECT_EQ(seen.status, TrackingStatus::NoPose);
}

// A tremble is the same wherever the guide was built: its draws come in a fixed order (they
// were arguments of one call once, whose order of evaluation differs between compilers, and the
// WebAssembly build trembled otherwise). The values are those of the native build's runs.
TEST_F(ArTracking, TrembleDrawsInAFixedOrder) {
  tracker->Script(TrackingScriptStep("a", 10).WithPose({0, 0, 500}).WithTremble(2, 1));
  struct Case {
    int frame;
    Vector3 position, eulerAngles;
  };
  const Case cases[] = {
      {10, Vector3(-0.130482167f, 0.189386934f, 500.154205f), Vector3(359.602997f, 0.631211042f, 359.767426f)},
      {11, Vector3(0.22432895f, 0.928635776f, 501.102203f), Vector3(0.755480528f, 0.723734736f, 0.832735538f)},
  };
  for (const Case& c : cases) {
    engine::TargetObservation seen;
    ASSERT_TRUE(tracker->Sample("a", c.frame, seen));
    EXPECT_TRUE(seen.position.ExactlyEqual(c.position)) << "frame " << c.frame;
    EXPECT_TRUE(seen.eulerAngles.ExactlyEqual(c.eulerAngles)) << "frame " << c.frame;
  }
}

// A script authored as data reads like the code form; a bad step adds nothing.
TEST_F(ArTracking, ScriptReadsFromData) {
  auto doc = engine::Value::ParseJson(
      R"([{"target": "a", "from": 3, "status": "Detected", "position": [1, 2, 3], "tremble": 0.5},
          {"target": "a", "from": 6, "status": "none"}, {"target": "a", "from": 8, "status": "extended"}])",
      "script.json");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(tracker->ScriptFromValue(*doc));
  engine::TargetObservation seen;
  ASSERT_TRUE(tracker->Sample("a", 4, seen));
  EXPECT_EQ(seen.status, TrackingStatus::Detected);
  EXPECT_LE(engine::Distance(seen.position, {1, 2, 3}), 0.5f);
  ASSERT_TRUE(tracker->Sample("a", 7, seen));
  EXPECT_EQ(seen.status, TrackingStatus::NoPose);
  ASSERT_TRUE(tracker->Sample("a", 8, seen));
  EXPECT_EQ(seen.status, TrackingStatus::ExtendedTracked);
  for (const char* bad :
       {R"([{"from": 1}])", R"([{"target": "b", "status": "Seen"}])", R"([{"target": "b", "position": [1, 2]}])",
        R"([{"target": "b", "colour": 1}])", R"({"target": "b"})"}) {
    auto v = engine::Value::ParseJson(bad, "bad.json");
    ASSERT_TRUE(v);
    EXPECT_FALSE(tracker->ScriptFromValue(*v)) << bad;
  }
  EXPECT_FALSE(tracker->Sample("b", 1, seen));
}

// With the object tracker stopped, or the target disabled, nothing reaches the target; it keeps
// its last status and pose and takes the script up again afterwards.
TEST_F(ArTracking, StoppedTrackingAndDisabledTargetsHearNothing) {
  ImageTarget* target = AddTarget("a");
  tracker->Script(TrackingScriptStep("a", 1).WithPose({0, 0, 100}).WithVelocity({1, 0, 0}));
  tracker->Script(TrackingScriptStep("a", 4, TrackingStatus::NoPose));
  EXPECT_EQ(tracker->GetObjectTracker(), nullptr);
  tracker->Initialize();
  tracker->Start();
  E().Step();
  EXPECT_EQ(target->CurrentStatus(), TrackingStatus::Tracked);
  tracker->GetObjectTracker()->Stop();
  E().RunFrames(5);
  EXPECT_EQ(target->CurrentStatus(), TrackingStatus::Tracked);
  EXPECT_EQ(target->Object().Position(), Vector3(0, 0, 100));
  tracker->GetObjectTracker()->Start();
  target->SetEnabled(false);
  E().Step();
  EXPECT_EQ(target->CurrentStatus(), TrackingStatus::Tracked);
  target->SetEnabled(true);
  E().Step();
  EXPECT_EQ(target->CurrentStatus(), TrackingStatus::NoPose);
  EXPECT_EQ(T().Count(engine::kinds::kTrackerObjectTracker), 2u);
  // "From now on": a step added between frames holds from the next frame.
  tracker->ScriptFromNextFrame(TrackingScriptStep("a", 0, TrackingStatus::Detected).WithPose({7, 7, 7}));
  E().Step();
  EXPECT_EQ(target->CurrentStatus(), TrackingStatus::Detected);
  EXPECT_EQ(target->Object().Position(), Vector3(7, 7, 7));
}

// A handler destroyed without unregistering is skipped; one that unregisters while a status is
// delivered is not called again.
TEST_F(ArTracking, HandlersMayGoAway) {
  ImageTarget* target = AddTarget("a");
  auto* gone = E().CreateObject("gone")->AddComponent<Listener>();
  target->RegisterTrackableEventHandler(*gone, *gone);
  E().DestroyImmediate(&gone->Object());
  EXPECT_EQ(target->HandlerCount(), 0u);
  struct Once : engine::TrackableEventHandler {
    ImageTarget* t = nullptr;
    int calls = 0;
    void OnTrackableStateChanged(TrackingStatus, TrackingStatus) override {
      ++calls;
      t->UnregisterTrackableEventHandler(*this);
    }
  } once;
  once.t = target;
  target->RegisterTrackableEventHandler(once, *target);
  target->SetStatus(TrackingStatus::Detected);
  target->SetStatus(TrackingStatus::NoPose);
  EXPECT_EQ(once.calls, 1);
  EXPECT_EQ(T().Count(engine::kinds::kTrackerStatus), 2u);
}

// The AR camera starts the initialised tracker and stops it when it goes; focus modes that the
// device does not offer are refused.
TEST_F(ArTracking, CameraStartsTheTrackerAndSetsFocus) {
  tracker->Initialize();
  auto* cam = E().CreateObject("ARCamera")->AddComponent<engine::ArCamera>();
  E().RunFrames(2);
  EXPECT_TRUE(tracker->IsStarted());
  E().DestroyImmediate(&cam->Object());
  EXPECT_FALSE(tracker->IsStarted());

  auto& device = tracker->GetCameraDevice();
  EXPECT_TRUE(device.SetFocusMode(engine::FocusMode::ContinuousAuto));
  device.SetSupported(engine::FocusMode::Macro, false);
  EXPECT_FALSE(device.SetFocusMode(engine::FocusMode::Macro));
  EXPECT_EQ(device.GetFocusMode(), engine::FocusMode::ContinuousAuto);
  EXPECT_EQ(T().Last(engine::kinds::kCameraFocus)->Get("ok"), "false");
}

}  // namespace
