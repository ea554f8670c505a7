// The engine's bookkeeping behind its frame loop and lookups: who is called in each frame step,
// the tagged objects, the listeners of a long run, the trace's window.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ar/ImageTarget.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/base/Files.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

using engine::Component;
using engine::SceneObject;
using testing_support::EngineTest;

namespace {

std::vector<std::string>* g_calls = nullptr;

// Notes its Update; another component can be handed to it to enable or show during that call.
class Stepper : public Component {
 public:
  std::string id;
  Component* enableInUpdate = nullptr;
  SceneObject* showInUpdate = nullptr;

 protected:
  void Update() override {
    g_calls->push_back(id);
    if (enableInUpdate) enableInUpdate->SetEnabled(true);
    if (showInUpdate) showInUpdate->SetActive(true);
    enableInUpdate = nullptr;
    showInUpdate = nullptr;
  }
};

// Takes part in the GUI step only.
class GuiOnly : public Component {
 protected:
  void OnGui() override { g_calls->push_back("gui"); }
};

class Bookkeeping : public EngineTest {
 protected:
  Bookkeeping() { g_calls = &calls; }
  ~Bookkeeping() override { g_calls = nullptr; }
  Stepper* Make(const std::string& id, SceneObject* parent = nullptr) {
    auto* s = E().CreateObject(id, parent)->AddComponent<Stepper>();
    s->id = id;
    return s;
  }
  std::vector<std::string> calls;
};

// Every frame step reaches the components in the order they were made: one enabled by an
// earlier one during the step runs in that same step, one that starts late (its object shown
// later) takes its place by creation, and a component with a step of its own keeps it.
TEST_F(Bookkeeping, FrameStepsKeepCreationOrder) {
  Stepper* a = Make("a");
  SceneObject* hidden = E().CreateObject("hidden");
  hidden->SetActive(false);
  Make("b", hidden);
  Stepper* c = Make("c");
  E().CreateObject("g")->AddComponent<GuiOnly>();
  Stepper* d = Make("d");
  E().Step();
  d->SetEnabled(false);
  calls.clear();
  E().Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "gui"}));

  a->enableInUpdate = d;
  calls.clear();
  E().Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "d", "gui"}));

  c->showInUpdate = hidden;
  calls.clear();
  E().Step();  // b starts at the next frame's start
  E().Step();
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c", "d", "gui", "a", "b", "c", "d", "gui"}));
}

// A tag lookup gives the first active object in scene order that carries the tag, also when
// several do, and follows tags that change and objects that go.
TEST_F(Bookkeeping, TagLookupsFollowSceneOrderAndChanges) {
  SceneObject* first = E().CreateObject("first");
  SceneObject* later = E().CreateObject("later");
  SceneObject* early = E().CreateObject("early", first);  // made last, but earlier in the scene
  later->SetTag("Holder");
  early->SetTag("Holder");
  EXPECT_EQ(E().FindWithTag("Holder"), early);
  EXPECT_EQ(E().FindAllWithTag("Holder"), (std::vector<SceneObject*>{early, later}));
  first->SetActive(false);
  EXPECT_EQ(E().FindWithTag("Holder"), later);
  first->SetActive(true);
  early->SetTag("Untagged");
  EXPECT_EQ(E().FindWithTag("Holder"), later);
  EXPECT_EQ(E().FindWithTag("Untagged"), first);
  E().DestroyImmediate(later);
  EXPECT_EQ(E().FindWithTag("Holder"), nullptr);
  EXPECT_TRUE(E().FindAllWithTag("Holder").empty());
}

// Listeners left after many components have gone are still reached in the order they
// registered, and one stopped by its id is the one that stops.
TEST_F(Bookkeeping, ListenersOutliveTheListBeingCompacted) {
  auto& m = E().Messages();
  std::vector<Component*> owners;
  std::vector<engine::Broadcaster::ListenerId> ids;
  std::vector<int> heard;
  for (int i = 0; i < 40; ++i) {
    owners.push_back(E().CreateObject("o")->AddComponent<Component>());
    ids.push_back(m.Listen(owners.back(), "Tick", [&heard, i] { heard.push_back(i); }));
  }
  for (int i = 0; i < 40; ++i) {
    if (i % 4 != 3) E().DestroyImmediate(&owners[static_cast<size_t>(i)]->Object());
  }
  m.StopListening(ids[7]);
  m.Broadcast("Tick");
  EXPECT_EQ(heard, (std::vector<int>{3, 11, 15, 19, 23, 27, 31, 35, 39}));
  EXPECT_EQ(m.ListenerCount("Tick"), 9u);

  // A subtree's listeners go in one destroy, between listeners that stay (the list is compacted
  // once, at its end): those left are reached in order and can still be stopped by owner.
  SceneObject* group = E().CreateObject("group");
  std::vector<Component*> stay;
  for (int i = 0; i < 30; ++i) {
    m.Listen(E().CreateObject("member", group)->AddComponent<Component>(), "Tick", [&heard] { heard.push_back(-1); });
    if (i % 10 == 0) {
      stay.push_back(E().CreateObject("stays")->AddComponent<Component>());
      m.Listen(stay.back(), "Tick", [&heard, i] { heard.push_back(100 + i); });
    }
  }
  E().DestroyImmediate(group);
  m.StopListening(stay[1], "Tick");
  heard.clear();
  m.Broadcast("Tick");
  EXPECT_EQ(heard, (std::vector<int>{3, 11, 15, 19, 23, 27, 31, 35, 39, 100, 120}));
  EXPECT_EQ(m.ListenerCount("Tick"), 11u);
}

// The scripted tracker finds a target's script anew when the target's tracker name changes and
// when a script for it comes later (it keeps where each target's script is between frames).
TEST_F(Bookkeeping, TheScriptedTrackerFollowsNamesAndScriptsThatChange) {
  auto* tracker = static_cast<engine::ScriptedArTracker*>(
      E().Provide<engine::ArTracker>(std::make_unique<engine::ScriptedArTracker>(E())));
  auto* target = E().CreateObject("t")->AddComponent<engine::ImageTarget>();
  target->trackerName = "a";
  tracker->Script(engine::TrackingScriptStep("a", 1).WithPose({1, 0, 0}));
  ASSERT_TRUE(tracker->Initialize());
  ASSERT_TRUE(tracker->Start());
  auto x = [&] {
    E().Step();
    return target->Object().Position().x;
  };
  EXPECT_EQ(x(), 1);
  target->trackerName = "b";  // not scripted: the target keeps its pose
  EXPECT_EQ(x(), 1);
  tracker->Script(engine::TrackingScriptStep("b", 1).WithPose({2, 0, 0}));
  EXPECT_EQ(x(), 2);
  target->trackerName = "a";
  EXPECT_EQ(x(), 1);
  tracker->ClearScript();
  tracker->Script(engine::TrackingScriptStep("a", 1).WithPose({3, 0, 0}));
  EXPECT_EQ(x(), 3);
}

// The trace keeps a window of its newest events in memory and streams every event; the file
// has each frame's events once the frame has ended.
TEST_F(Bookkeeping, TheTraceKeepsItsNewestEventsAndStreamsThemAll) {
  const std::string path = E().Settings().persistentDataPath + "/trace.jsonl";
  ASSERT_TRUE(T().WriteJsonLinesTo(path));
  const size_t total = engine::Trace::kDefaultWindow + 1000;
  for (size_t i = 0; i < total; ++i) T().Emit("tick", {engine::TraceField::Number("i", static_cast<double>(i))});
  E().Step();
  EXPECT_LE(T().Events().size(), engine::Trace::kDefaultWindow);
  EXPECT_GE(T().Events().size(), engine::Trace::kDefaultWindow / 2);
  EXPECT_EQ(T().Last("tick")->Get("i"), std::to_string(total - 1));
  std::ifstream in(path);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines += line.find("\"kind\":\"tick\"") != std::string::npos;
  EXPECT_EQ(lines, total);
}

// Events that leave the window hand their storage on to newer ones: every event kept still
// reads back exactly its own fields, fewer or more than the event whose storage it took.
TEST_F(Bookkeeping, TheTraceWindowReusesStorageWithoutMixingFields) {
  T().SetRetainLimit(8);
  T().Clear();
  auto value = [](size_t i, size_t f) {
    return "value of a long field " + std::to_string(i) + "." + std::to_string(f);
  };
  for (size_t i = 0; i < 40; ++i) {
    if (i % 3 == 0) {
      T().Emit("e", {engine::TraceField("n", std::to_string(i)), engine::TraceField("a", value(i, 0)),
                     engine::TraceField("b", value(i, 1))});
    } else {
      T().Emit("e", {engine::TraceField("n", std::to_string(i))});
    }
  }
  const auto& events = T().Events();
  ASSERT_FALSE(events.empty());
  EXPECT_LE(events.size(), 8u);
  const size_t first = 40 - events.size();
  for (size_t k = 0; k < events.size(); ++k) {
    const size_t i = first + k;
    const engine::TraceEvent& ev = events[k];
    EXPECT_EQ(ev.Get("n"), std::to_string(i)) << "the newest events, in order";
    ASSERT_EQ(ev.fields.size(), i % 3 == 0 ? 3u : 1u) << "event " << i;
    if (i % 3 == 0) {
      EXPECT_EQ(ev.Get("a"), value(i, 0));
      EXPECT_EQ(ev.Get("b"), value(i, 1));
    }
  }
}

}  // namespace
