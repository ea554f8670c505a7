// The scenario runner in-process: scenarios played on an AppHost over the demo city, their
// traces read in memory.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "AppHost.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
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
  AppOptions o;
  o.assets = sc.assets;
  o.frameStep = sc.frameStep;
  o.screenWidth = sc.screenWidth;
  o.screenHeight = sc.screenHeight;
  o.seed = sc.seed;
  AppHost host(o);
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

// Over the whole demo (tweens of the camera's flight, web view dumps, every kind of event the
// program shows), no event reuses a key of the envelope ("frame", "time", "kind") and no event
// has a key twice: a JSON reader would keep only one of them and read the event wrong.
TEST(TraceEnvelope, NoEventReusesAKey) {
  const Played p = PlayFile(testing_support::SourceDir() + "/content/scenarios/demo.json");
  ASSERT_TRUE(p.status) << p.status.error();
  ASSERT_FALSE(p.OfKind("tween.start").empty());
  ASSERT_FALSE(p.OfKind("dump").empty());
  for (const auto& e : p.events) {
    std::set<std::string> keys = {"frame", "time", "kind"};
    for (const auto& f : e.fields) EXPECT_TRUE(keys.insert(f.key).second) << e.kind << " repeats \"" << f.key << "\"";
  }
  EXPECT_EQ(p.OfKind("tween.start").front()->Get("tween"), "localPosition");
}
