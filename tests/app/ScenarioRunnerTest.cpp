// The scenario runner in-process: scenarios played on an AppHost over the demo city, their
// traces read in memory.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AppHost.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "TraceKinds.h"
#include "platform/base/Value.h"
#include "support/TestSupport.h"

using guide_program::AppHost;
using guide_program::AppOptions;
using guide_program::Scenario;
using guide_program::ScenarioRunner;

namespace {

struct Played {
  engine::Status status;
  std::vector<engine::TraceEvent> events;

  std::vector<const engine::TraceEvent*> OfKind(const std::string& kind) const {
    std::vector<const engine::TraceEvent*> out;
    for (const auto& e : events) {
      if (e.kind == kind) out.push_back(&e);
    }
    return out;
  }
};

Played PlayScenario(const Scenario& sc) {
  AppHost host(guide_program::HostOptionsFor(sc));
  Played p;
  if (auto st = host.Boot(); !st) {
    p.status = st;
    return p;
  }
  ScenarioRunner runner(host, sc);
  p.status = runner.Run();
  p.events = host.E().GetTrace().Events();
  return p;
}

Played PlayFile(const std::string& path) {
  auto sc = Scenario::Load(path);
  EXPECT_TRUE(sc) << sc.error();
  return sc ? PlayScenario(*sc) : Played{engine::Error{sc.error()}, {}};
}

}  // namespace

// Over the whole demo, scripted (tweens of the camera's flight, web view dumps, every kind of event the
// program shows), no event reuses a key of the envelope ("frame", "time", "kind") and no event
// has a key twice: a JSON reader would keep only one of them and read the event wrong.
TEST(TraceEnvelope, NoEventReusesAKey) {
  const Played p = PlayFile(testing_support::SourceDir() + "/content/scenarios/demo-scripted.json");
  ASSERT_TRUE(p.status) << p.status.error();
  ASSERT_FALSE(p.OfKind(engine::kinds::kTweenStart).empty());
  ASSERT_FALSE(p.OfKind(guide_program::kinds::kDump).empty());
  for (const auto& e : p.events) {
    std::set<std::string> keys = {"frame", "time", "kind"};
    for (const auto& f : e.fields) EXPECT_TRUE(keys.insert(f.key).second) << e.kind << " repeats \"" << f.key << "\"";
  }
  EXPECT_EQ(p.OfKind(engine::kinds::kTweenStart).front()->Get("tween"), "localPosition");
}

namespace {

// A scenario from its text; the parse must succeed.
Played PlayText(const std::string& text) {
  auto doc = engine::Value::ParseJson(text, "test.json");
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return Played{engine::Error{doc.error()}, {}};
  auto sc = Scenario::Parse(*doc, "test.json");
  EXPECT_TRUE(sc) << sc.error();
  return sc ? PlayScenario(*sc) : Played{engine::Error{sc.error()}, {}};
}

engine::Status Parses(const std::string& text) {
  auto doc = engine::Value::ParseJson(text, "test.json");
  if (!doc) return engine::Error{doc.error()};
  auto sc = Scenario::Parse(*doc, "test.json");
  if (!sc) return engine::Error{sc.error()};
  return engine::Status::Ok();
}

// The opening of a run in the AR scene: a later launch, consent given, the camera granted.
const std::string kArStart = R"("preferences": {"HasReadPrivacy": 1},
  "permissions": {"android.permission.CAMERA": {"granted": true}},)";

// The "expect" events of a run: (ok, detail) in order.
std::vector<std::pair<bool, std::string>> Expectations(const Played& p) {
  std::vector<std::pair<bool, std::string>> out;
  for (const auto* e : p.OfKind(guide_program::kinds::kExpect))
    out.emplace_back(e->Get("ok") == "true", e->Get("detail"));
  return out;
}

const engine::TraceEvent* LastDump(const Played& p) {
  auto dumps = p.OfKind(guide_program::kinds::kDump);
  return dumps.empty() ? nullptr : dumps.back();
}

}  // namespace

// A component's public fields, the authored ones and its state (the UI controller's flags and
// its top-level property), are dumped and expected through a "component" selector.
TEST(ScenarioSteps, DumpAndExpectAComponentsFields) {
  const Played p = PlayText("{" + kArStart + R"( "timeline": [
    {"at": 1.5, "do": "press", "control": "Canvas/ListButton"},
    {"after": 0.1, "do": "dump", "component": {"object": "App", "type": "UIControl"}},
    {"do": "expect", "component": {"object": "App", "type": "UIControl"},
     "fields": {"isShowScrollView": true, "IsOnTop": false, "isModelActive": false}},
    {"do": "expect", "component": {"object": "App", "type": "UIControl"}, "fields": {"isShowScrollView": false}},
    {"do": "expect", "component": {"object": "App", "type": "Camera"}, "fields": {"x": 1}}
  ]})");
  ASSERT_FALSE(p.status);
  const engine::TraceEvent* dump = LastDump(p);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->Get("type"), "UIControl");
  auto fields = engine::Value::ParseJson(dump->Get("fields"), "dump");
  ASSERT_TRUE(fields) << dump->Get("fields");
  EXPECT_TRUE(fields->Find("isShowScrollView")->AsBool());
  EXPECT_FALSE(fields->Find("IsOnTop")->AsBool());
  EXPECT_FALSE(fields->Find("isInfoActive")->AsBool());
  EXPECT_EQ(fields->Find("quitBtn")->AsString(), "Canvas/QuitButton");
  const auto x = Expectations(p);
  ASSERT_EQ(x.size(), 3u);
  EXPECT_TRUE(x[0].first) << x[0].second;
  EXPECT_FALSE(x[1].first);
  EXPECT_EQ(x[1].second, "App UIControl isShowScrollView: expected false, found true");
  EXPECT_FALSE(x[2].first);
  EXPECT_EQ(x[2].second, "App has no Camera");
}

// An object's dump carries its laid-out rectangle in screen pixels, and an expectation can
// name it.
TEST(ScenarioSteps, DumpAndExpectTheLaidOutRectangle) {
  const Played p = PlayText(R"({"start": "Scene/main_2018", "timeline": [
    {"at": 0.1, "do": "dump", "object": "Canvas/QuitButton"},
    {"do": "expect", "object": "Canvas/QuitButton", "rect": [30, 24, 160, 72]},
    {"do": "expect", "object": "Canvas/QuitButton", "rect": [0, 0, 160, 72]}
  ]})");
  const engine::TraceEvent* dump = p.OfKind(guide_program::kinds::kDump).at(0);
  EXPECT_EQ(dump->Get("rect"), "[30,24,160,72]");
  const auto x = Expectations(p);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_TRUE(x[0].first) << x[0].second;
  EXPECT_EQ(x[1].second, "Canvas/QuitButton rect: expected [0,0,160,72], found [30,24,160,72]");
}

// A tap or a drag on a UI object aims at the middle of its laid-out rectangle, as a finger
// would: a tap on the list button opens the list.
TEST(ScenarioSteps, TapAUiControlThroughItsRectangle) {
  const Played p = PlayText("{" + kArStart + R"( "timeline": [
    {"at": 1.5, "do": "tap", "object": "Canvas/ListButton"},
    {"after": 0.1, "do": "expect", "object": "Canvas/ScenicList", "active": true},
    {"do": "drag", "from": {"object": "Canvas/ScenicList"}, "to": [1700, 200]}
  ]})");
  EXPECT_TRUE(p.status) << p.status.error();
  EXPECT_TRUE(p.OfKind(guide_program::kinds::kStepFailed).empty());
}

// What a scenario writer may write: a pointer release without a button (the primary one), a
// comment on any step, and the permissions' "granted" form; the back key shows in the trace.
TEST(ScenarioSteps, PointerReleaseCommentsAndTheBackKey) {
  EXPECT_TRUE(Parses(R"({"timeline": [{"do": "pointer", "up": true, "comment": "lift"}]})"));
  EXPECT_TRUE(Parses(R"({"timeline": [{"do": "wait", "seconds": 1, "comment": "the user reads"}]})"));
  EXPECT_FALSE(Parses(R"({"timeline": [{"do": "pointer", "comment": "nothing to do"}]})"));
  EXPECT_FALSE(Parses(R"({"timeline": [{"do": "note", "text": "x", "comment": 5}]})"));
  const Played p = PlayText(R"({"start": "Scene/main_2018", "timeline": [{"at": 0.5, "do": "backKey"}]})");
  ASSERT_EQ(p.OfKind(engine::kinds::kInputBackKey).size(), 2u);
  EXPECT_EQ(p.OfKind(engine::kinds::kInputBackKey)[0]->Get("phase"), "down");
  EXPECT_EQ(p.OfKind(engine::kinds::kInputBackKey)[1]->Get("phase"), "up");
}

// The debug overlay's text is dumped: what API::Log wrote while the overlay is on.
TEST(ScenarioSteps, DumpTheDebugOverlay) {
  const Played p = PlayText(R"({"debug": true,)" + kArStart + R"( "timeline": [
    {"at": 3, "do": "target", "name": "qingxiushan", "status": "tracked", "position": [0, -250, 600],
     "rotation": [315, 0, 0]},
    {"after": 0.5, "do": "tap", "object": "qingxiushan_plane"},
    {"after": 0.5, "do": "press", "control": "Canvas/SinglePanel/Model"},
    {"after": 0.5, "do": "dump", "debug": true},
    {"do": "expect", "debug": true, "shown": true}
  ]})");
  const engine::TraceEvent* dump = LastDump(p);
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->Get("shown"), "true");
  EXPECT_NE(dump->Get("text").find(">>>> http  "), std::string::npos) << dump->Get("text");
  const auto x = Expectations(p);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_TRUE(x[0].first) << x[0].second;
}

// An expectation's line names what it checked and what was found; a kept one says what held.
TEST(ScenarioSteps, ExpectationsSayWhatTheyChecked) {
  const Played p = PlayText(R"({"start": "Scene/main_2018", "timeline": [
    {"at": 0.1, "do": "expect", "object": "Canvas/QuitButton", "active": true},
    {"do": "expect", "object": "Canvas/BackButton", "active": true},
    {"do": "expect", "api": "SelKey", "equals": null},
    {"do": "expect", "api": "TrackedCount", "equals": 3},
    {"do": "expect", "object": "Canvas/Nothing", "active": false}
  ]})");
  EXPECT_FALSE(p.status);
  const auto x = Expectations(p);
  ASSERT_EQ(x.size(), 5u);
  EXPECT_EQ(x[0], std::make_pair(true, std::string("Canvas/QuitButton active is true")));
  EXPECT_EQ(x[1], std::make_pair(false, std::string("Canvas/BackButton active: expected true, found false")));
  EXPECT_EQ(x[2], std::make_pair(true, std::string("API.SelKey is null")));
  EXPECT_EQ(x[3], std::make_pair(false, std::string("API.TrackedCount: expected 3, found 0")));
  EXPECT_EQ(x[4], std::make_pair(true, std::string("Canvas/Nothing active is false")));
}
