// The main-thread cost of every frame of the scripted demo (content/scenarios/demo.json, what
// `guide demo` plays: first launch, consent, the AR scene, a target, the spot's panels and
// narration, the model view, the list, quit) with its trace streamed to a file as the program
// does. Reports the worst frame, the 99th percentile and the number of frames over 2 ms per
// run; the worst frames of the last run are printed with what happened in them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AppHost.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "platform/scene/Engine.h"

namespace {

struct FrameCost {
  uint64_t frame;
  double ms;
};

void BM_DemoFrames(benchmark::State& state) {
  auto scenario = guide_program::Scenario::Load(std::string(GUIDE_SOURCE_DIR) + "/content/scenarios/demo.json");
  if (!scenario) {
    state.SkipWithError(scenario.error().c_str());
    return;
  }
  const std::string tracePath = (std::filesystem::temp_directory_path() / "guide-bench-demo-trace.jsonl").string();
  double worst = 0, p99 = 0, over = 0, frames = 0;
  std::vector<FrameCost> costs;
  std::map<uint64_t, std::set<std::string>> kinds;
  for (auto _ : state) {
    guide_program::AppOptions options;
    options.assets = scenario->assets;
    options.frameStep = scenario->frameStep;
    options.screenWidth = scenario->screenWidth;
    options.screenHeight = scenario->screenHeight;
    options.seed = scenario->seed;
    guide_program::AppHost host(options);
    if (auto st = host.Boot(); !st) {
      state.SkipWithError(st.error().c_str());
      return;
    }
    engine::Engine& e = host.E();
    if (!e.GetTrace().WriteJsonLinesTo(tracePath)) {
      state.SkipWithError("the trace file cannot be written");
      return;
    }
    costs.clear();
    kinds.clear();
    e.AddFrameHook(engine::FramePoint::FrameStart, [&] {
      if (e.FrameCount() > 1) {
        costs.push_back({e.FrameCount() - 1, std::chrono::duration<double, std::milli>(e.LastFrameCost()).count()});
      }
    });
    e.GetTrace().AddSink([&](const engine::TraceEvent& ev) { kinds[ev.frame].insert(ev.kind); });
    guide_program::ScenarioRunner runner(host, *scenario);
    if (auto st = runner.Run(); !st) {
      state.SkipWithError(st.error().c_str());
      return;
    }
    costs.push_back({e.FrameCount(), std::chrono::duration<double, std::milli>(e.LastFrameCost()).count()});
    std::vector<double> ms;
    for (const auto& c : costs) ms.push_back(c.ms);
    std::sort(ms.begin(), ms.end());
    worst = std::max(worst, ms.back());
    p99 += ms[ms.size() * 99 / 100];
    over += static_cast<double>(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 2.0; }));
    frames += static_cast<double>(ms.size());
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["worst_frame_ms"] = worst;
  state.counters["p99_frame_ms"] = p99 / runs;
  state.counters["frames_over_2ms"] = over / runs;
  state.counters["frames"] = frames / runs;
  std::sort(costs.begin(), costs.end(), [](const FrameCost& a, const FrameCost& b) { return a.ms > b.ms; });
  std::fprintf(stderr, "the worst frames of the last run:\n");
  for (size_t i = 0; i < std::min<size_t>(8, costs.size()); ++i) {
    std::string what;
    for (const auto& k : kinds[costs[i].frame]) what += (what.empty() ? "" : " ") + k;
    std::fprintf(stderr, "  frame %5llu  %7.3f ms  %s\n", static_cast<unsigned long long>(costs[i].frame), costs[i].ms,
                 what.c_str());
  }
  std::filesystem::remove(tracePath);
}
BENCHMARK(BM_DemoFrames)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
