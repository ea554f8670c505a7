// The main-thread cost of every frame of a demo run with its trace streamed to a file as the
// program does: first launch, consent, the AR scene, a target, the spot's panels and narration,
// the model view, the list, quit. Two runs: "scripted" (content/scenarios/demo-scripted.json,
// the scripted tracker: the engine's and the app's own cost) and "camera"
// (content/scenarios/demo.json, what `guide demo` plays: the vision tracker over the demo city's
// walk; on the simulated clock it tracks each camera frame inside the frame, at its start, so
// that runs are exact, which the real-time clock moves to threads of its own). Reports the worst
// frame, the 99th percentile and the number of frames over 2 ms per run; the worst frames of the
// last run are printed with what happened in them. Beside the wall time, the main thread's
// processor time from one frame's start to the next (the frame and the runner's work before the
// next one, an upper bound of the frame's own): on a core shared with the downloader's and the
// server's threads the wall time also holds their turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_DemoFrames(benchmark::State& state, const char* file) {
  auto scenario = guide_program::Scenario::Load(std::string(GUIDE_SOURCE_DIR) + "/content/scenarios/" + file);
  if (!scenario) {
    state.SkipWithError(scenario.error().c_str());
    return;
  }
  const std::string tracePath = (std::filesystem::temp_directory_path() / "guide-bench-demo-trace.jsonl").string();
  double worst = 0, p99 = 0, over = 0, frames = 0, worstCpu = 0, overCpu = 0;
  std::vector<FrameCost> costs;
  std::map<uint64_t, std::set<std::string>> kinds;
  for (auto _ : state) {
    // The scenario's own host, camera footage included, as `guide demo` builds it.
    guide_program::AppOptions options = guide_program::HostOptionsFor(*scenario);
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
    std::vector<double> cpu;
    double cpuAt = 0;
    const engine::Subscription timing = e.AddFrameHook(engine::FrameStage::FrameStart, [&] {
      const double now = ThreadCpuMs();
      if (e.FrameCount() > 1) {
        costs.push_back({e.FrameCount() - 1, std::chrono::duration<double, std::milli>(e.LastFrameCost()).count()});
        cpu.push_back(now - cpuAt);
      }
      cpuAt = now;
    });
    const engine::Subscription hearing =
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
    if (!cpu.empty()) worstCpu = std::max(worstCpu, *std::max_element(cpu.begin(), cpu.end()));
    overCpu += static_cast<double>(std::count_if(cpu.begin(), cpu.end(), [](double v) { return v > 2.0; }));
    frames += static_cast<double>(ms.size());
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["worst_frame_ms"] = worst;
  state.counters["p99_frame_ms"] = p99 / runs;
  state.counters["frames_over_2ms"] = over / runs;
  state.counters["frames"] = frames / runs;
  state.counters["worst_frame_cpu_ms"] = worstCpu;
  state.counters["frames_over_2ms_cpu"] = overCpu / runs;
  std::sort(costs.begin(), costs.end(), [](const FrameCost& a, const FrameCost& b) { return a.ms > b.ms; });
  std::fprintf(stderr, "the worst frames of the last %s run:\n", file);
  for (size_t i = 0; i < std::min<size_t>(8, costs.size()); ++i) {
    std::string what;
    for (const auto& k : kinds[costs[i].frame]) what += (what.empty() ? "" : " ") + k;
    std::fprintf(stderr, "  frame %5llu  %7.3f ms  %s\n", static_cast<unsigned long long>(costs[i].frame), costs[i].ms,
                 what.c_str());
  }
  std::filesystem::remove(tracePath);
}
BENCHMARK_CAPTURE(BM_DemoFrames, scripted, "demo-scripted.json")->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoFrames, camera, "demo.json")->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
