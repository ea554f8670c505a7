// Memory of a long run: the authored AR scene as the program runs it (trace streamed to a file,
// the log kept as the program keeps it), with image targets found and lost every half second,
// for 3 and for 30 simulated minutes. Reports the heap in use at the end of each run (what the
// run holds, measured against the heap before it began) and the ratio of the long run to the
// short one: bounded memory gives a ratio near 1.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AppHost.h"
#include "platform/ar/ImageTarget.h"
#include "platform/base/BlockPool.h"
#include "platform/scene/Engine.h"

namespace {

// The heap's blocks in use and the scene graph's, which come from the engine's block pool.
double HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd + engine::BlockPool::Shared().InUseBytes());
}

double RunFor(double minutes, benchmark::State& state) {
  const double before = HeapInUse();
  const std::string tracePath = (std::filesystem::temp_directory_path() / "guide-bench-memory-trace.jsonl").string();
  double held = 0;
  {
    guide_program::AppOptions options;
    options.assets = "none";
    guide_program::AppHost host(options);
    if (auto st = host.Boot(); !st) {
      state.SkipWithError(st.error().c_str());
      return 0;
    }
    engine::Engine& e = host.E();
    if (!e.GetTrace().WriteJsonLinesTo(tracePath)) {
      state.SkipWithError("the trace file cannot be written");
      return 0;
    }
    e.Prefs().SetInt("HasReadPrivacy", 1);
    host.Permissions().SetGranted("android.permission.CAMERA", true);
    if (auto st = e.LoadSceneNow("Home"); !st) {
      state.SkipWithError(st.error().c_str());
      return 0;
    }
    e.RunFor(1.0f);
    std::vector<std::string> keys;
    for (auto* t : e.FindComponents<engine::ImageTarget>()) keys.push_back(t->trackerName);
    if (keys.empty()) {
      state.SkipWithError("the AR scene did not start");
      return 0;
    }
    // Every half second one target changes: found somewhere in view, or lost.
    const int changes = static_cast<int>(minutes * 60 * 2);
    for (int i = 0; i < changes; ++i) {
      const std::string& key = keys[static_cast<size_t>(i / 2) % keys.size()];
      engine::TrackingScriptStep s(key, 1,
                                   i % 2 == 0 ? engine::TrackingStatus::Tracked : engine::TrackingStatus::NoPose);
      s.position = {static_cast<float>(i % 11 - 5) * 40.0f, static_cast<float>(i % 7 - 3) * 30.0f, 600};
      s.eulerAngles = {270, 0, 0};
      s.tremble = 2;
      host.Tracker().ScriptFromNextFrame(s);
      e.RunFor(0.5f);
    }
    held = HeapInUse() - before;
  }
  std::filesystem::remove(tracePath);
  return held;
}

void BM_MemoryOfLongRun(benchmark::State& state) {
  double shortRun = 0, longRun = 0;
  for (auto _ : state) {
    shortRun = RunFor(3, state);
    longRun = RunFor(30, state);
  }
  state.counters["heap_3min_MB"] = shortRun / 1e6;
  state.counters["heap_30min_MB"] = longRun / 1e6;
  state.counters["ratio_30_to_3"] = shortRun > 0 ? longRun / shortRun : 0;
}
BENCHMARK(BM_MemoryOfLongRun)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
