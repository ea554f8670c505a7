#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/ar/ImageTarget.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/base/Files.h"
#include "platform/net/NetDownloader.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

using engine::Component;
using engine::Task;
using testing_support::EngineTest;

namespace {

std::vector<std::string>* g_calls = nullptr;

void Note(const std::string& s) {
  if (g_calls) g_calls->push_back(s);
}

// Records every engine call it receives.
class Recorder : public Component {
 public:
  std::string id = "r";
  bool startWaiting = false;

 protected:
  void OnCreate() override { Note(id + ".create"); }
  void OnEnable() override { Note(id + ".enable"); }
  void OnStart() override {
    Note(id + ".start");
    if (startWaiting) StartTask(Waiter());
  }
  void PhysicsStep() override { Note(id + ".physics"); }
  void Update() override { Note(id + ".update"); }
  void AfterUpdate() override { Note(id + ".after"); }
  void OnGui() override { Note(id + ".gui"); }
  void OnDisable() override { Note(id + ".disable"); }
  void OnDestroy() override { Note(id + ".destroy"); }

 private:
  Task Waiter() {
    Note(id + ".task.first");
    co_await engine::NextFrame();
    Note(id + ".task.next");
    co_await engine::EndOfFrame();
    Note(id + ".task.end");
  }
};

class FrameLoop : public EngineTest {
 protected:
  FrameLoop() { g_calls = &calls; }
  ~FrameLoop() override { g_calls = nullptr; }
  std::vector<std::string> calls;
};

// One frame runs physics, update, tasks, after-update, GUI and the end of frame in that order.
TEST_F(FrameLoop, CallsWithinAFrameComeInOrder) {
  auto* r = E().CreateObject("a")->AddComponent<Recorder>();
  r->startWaiting = true;
  EXPECT_EQ(calls, (std::vector<std::string>{"r.create", "r.enable"}));
  calls.clear();
  E().Step();  // t = 0.01: no physics step yet
  EXPECT_EQ(calls, (std::vector<std::string>{"r.start", "r.task.first", "r.update", "r.after", "r.gui"}));
  calls.clear();
  E().Step();  // t = 0.02: the first physics step falls due
  EXPECT_EQ(calls,
            (std::vector<std::string>{"r.physics", "r.update", "r.task.next", "r.after", "r.gui", "r.task.end"}));
}

// A component added during a frame starts at the beginning of the next; one that begins disabled
// is created but neither enabled nor started until it is enabled; an inactive object's
// components are not even created.
TEST_F(FrameLoop, RulesForAddedDisabledAndInactive) {
  auto* parent = E().CreateObject("p");
  parent->SetActive(false);
  auto* child = E().CreateObject("c", parent);
  auto* onInactive = child->AddComponent<Recorder>();
  onInactive->id = "inactive";
  auto* disabled = E().CreateObject("d")->AddComponent<Recorder>();
  disabled->id = "disabled";
  calls.clear();
  disabled->SetEnabled(false);
  E().RunFrames(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"disabled.disable"}));
  calls.clear();
  disabled->SetEnabled(true);
  parent->SetActive(true);
  EXPECT_TRUE(child->ActiveInHierarchy());
  EXPECT_EQ(calls, (std::vector<std::string>{"disabled.enable", "inactive.create", "inactive.enable"}));
  calls.clear();
  E().Step();
  EXPECT_EQ(calls[0], "disabled.start");
  EXPECT_EQ(calls[1], "inactive.start");
}

// Deactivating an object disables its components and ends their tasks; disabling only a
// component lets its tasks run on.
TEST_F(FrameLoop, DeactivationEndsTasksButDisablingDoesNot) {
  int ticks = 0;
  struct Ticker : Component {
    int* ticks = nullptr;
    Task Run() {
      for (;;) {
        co_await engine::NextFrame();
        ++*ticks;
      }
    }
  };
  auto* obj = E().CreateObject("t");
  auto* t = obj->AddComponent<Ticker>();
  t->ticks = &ticks;
  t->StartTask(t->Run());
  E().RunFrames(2);
  t->SetEnabled(false);
  E().RunFrames(2);
  EXPECT_EQ(ticks, 4);
  obj->SetActive(false);
  E().RunFrames(2);
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(E().Tasks().RunningCount(t), 0u);
  // Starting a task on an inactive object is refused with a log line.
  EXPECT_FALSE(t->StartTask(t->Run()));
}

// The stages of a frame run in their declared order around the components' calls, whatever
// order their hooks were added in; hooks of one stage run in the order they were added.
TEST_F(FrameLoop, StagesRunInTheirDeclaredOrderAroundTheComponents) {
  using engine::FrameStage;
  const std::pair<FrameStage, const char*> stages[] = {
      {FrameStage::Input, "input"},
      {FrameStage::TrackerStart, "trackerStart"},
      {FrameStage::CameraFrame, "cameraFrame"},
      {FrameStage::FrameStart, "frameStart"},
      {FrameStage::TrackerPoses, "trackerPoses"},
      {FrameStage::Gestures, "gestures"},
      {FrameStage::Tweens, "tweens"},
      {FrameStage::TrackerStatuses, "trackerStatuses"},
      {FrameStage::Downloads, "downloads"},
      {FrameStage::GuiBegin, "guiBegin"},
      {FrameStage::GuiEnd, "guiEnd"},
      {FrameStage::EndOfFrame, "endOfFrame"},
      {FrameStage::SoundOut, "soundOut"},
  };
  static_assert(std::size(stages) == engine::kFrameStages);
  std::vector<engine::Subscription> hooks;
  for (auto it = std::rbegin(stages); it != std::rend(stages); ++it) {
    const std::string name = it->second;
    hooks.push_back(E().AddFrameHook(it->first, [name] { Note(name); }));
  }
  hooks.push_back(E().AddFrameHook(FrameStage::EndOfFrame, [] { Note("endOfFrame.second"); }));
  auto* r = E().CreateObject("a")->AddComponent<Recorder>();
  r->startWaiting = true;
  E().Step();
  calls.clear();
  E().Step();  // t = 0.02: a physics step falls due, the task resumes
  EXPECT_EQ(
      calls,
      (std::vector<std::string>{
          "input",    "trackerStart", "cameraFrame",     "frameStart", "trackerPoses",      "r.physics", "gestures",
          "r.update", "tweens",       "trackerStatuses", "downloads",  "r.task.next",       "r.after",   "guiBegin",
          "r.gui",    "guiEnd",       "r.task.end",      "endOfFrame", "endOfFrame.second", "soundOut"}));
}

// The platform's services run at their stage whatever order they were made in: a tracker made
// after the downloader still reports the statuses of a frame before the downloads that
// complete in it (as the program, which makes the tracker first, has them).
TEST_F(FrameLoop, ServicesRunAtTheirStageWhateverOrderTheyWereMadeIn) {
  const std::string file = data_.File("a.bin");
  ASSERT_TRUE(engine::files::WriteAllAtomic(file, engine::Bytes{1, 2, 3}));
  auto* downloader = E().Provide<engine::Downloader>(std::make_unique<engine::NetDownloader>(E()));
  auto* tracker = static_cast<engine::ScriptedArTracker*>(
      E().Provide<engine::ArTracker>(std::make_unique<engine::ScriptedArTracker>(E())));
  E().CreateObject("qingxiushan")->AddComponent<engine::ImageTarget>()->trackerName = "qingxiushan";
  tracker->Script(engine::TrackingScriptStep("qingxiushan", 1));
  ASSERT_TRUE(tracker->Initialize());
  ASSERT_TRUE(tracker->Start());
  const engine::DownloadPtr request = downloader->Start("file://" + file);
  E().Step();
  ASSERT_TRUE(request->Done());
  std::vector<std::string> frame;
  for (const engine::TraceEvent& e : T().Events()) {
    if (e.frame == E().FrameCount()) frame.push_back(e.kind);
  }
  EXPECT_EQ(frame, (std::vector<std::string>{engine::kinds::kTrackerStart, engine::kinds::kTrackerStatus,
                                             engine::kinds::kDownloadDone}));
}

class TaskTiming : public EngineTest {};

struct Sleeper : Component {
  std::vector<std::pair<std::string, uint64_t>> marks;
  Task Sleep(float seconds) {
    marks.emplace_back("begin", GetEngine().FrameCount());
    co_await engine::Wait(seconds);
    marks.emplace_back("end", GetEngine().FrameCount());
  }
};

// At 100 frames per second Wait(0.1) resumes exactly ten frames later, and a task's first part
// runs inside the call that starts it.
TEST_F(TaskTiming, WaitIsExactOnTheSimulatedClock) {
  auto* s = E().CreateObject("s")->AddComponent<Sleeper>();
  E().Step();  // frame 1
  auto h = s->StartTask(s->Sleep(0.1f));
  ASSERT_EQ(s->marks.size(), 1u);
  EXPECT_EQ(s->marks[0].second, 1u);
  E().RunFrames(9);  // frames 2..10
  EXPECT_EQ(s->marks.size(), 1u);
  EXPECT_TRUE(s->IsTaskRunning(h));
  E().Step();  // frame 11 = 0.1 s after frame 1
  ASSERT_EQ(s->marks.size(), 2u);
  EXPECT_EQ(s->marks[1].second, 11u);
  EXPECT_FALSE(s->IsTaskRunning(h));
}

// Stopping one task leaves the others; destroying the component ends them all.
TEST_F(TaskTiming, StopOneStopAllAndEndWithComponent) {
  auto* s = E().CreateObject("s")->AddComponent<Sleeper>();
  auto a = s->StartTask(s->Sleep(1));
  auto b = s->StartTask(s->Sleep(1));
  s->StopTask(a);
  EXPECT_FALSE(s->IsTaskRunning(a));
  EXPECT_TRUE(s->IsTaskRunning(b));
  E().DestroyImmediate(s);
  EXPECT_EQ(E().Tasks().RunningCount(), 0u);
}

// A task that stops all tasks of its component from inside its own body runs on to its next
// wait and ends there; a task it starts after the stop keeps running.
TEST_F(TaskTiming, ATaskMayStopItselfAndStartASuccessor) {
  struct Chain : Component {
    int resumed = 0;
    Task Idle() {
      for (;;) {
        co_await engine::NextFrame();
        ++resumed;
      }
    }
    Task Restart() {
      StopAllTasks();
      StartTask(Idle());
      co_await engine::NextFrame();
      resumed += 100;  // never reached
    }
  };
  auto* c = E().CreateObject("c")->AddComponent<Chain>();
  c->StartTask(c->Idle());
  c->StartTask(c->Restart());
  E().RunFrames(3);
  EXPECT_EQ(c->resumed, 3);
  EXPECT_EQ(E().Tasks().RunningCount(c), 1u);
}

}  // namespace
