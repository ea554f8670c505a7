// One frame of the AR scene with the 43 scenic-spot targets all found and trembling (2 units,
// 0.5 degrees): every tracking handler runs its jitter filter, which holds the target's plane
// and title still, and keeps its name label where it was placed; the scan tip checks the count.
// Twice: in a scene made in code with only the AR pieces, and in the authored AR scene
// (content/scenes/Scene/main_2018.json) as the program runs it, with its panels, list, controls
// and controllers. A third run has the targets tremble by up to 40 units, beyond the filter's
// threshold: every plane follows its target each frame and every label is placed again. Reports the time per frame and
// the heap allocations per frame by the frame's own thread (none in steady state: the tracking handlers' per-frame
// steps allocate nothing, and the trace, the audio timeline and the mixer reuse their storage), with those of every
// thread beside them (the downloader's and the preference writer's workers).
#include <benchmark/benchmark.h>

#include "AppHost.h"
#include "ar/KQARController.h"
#include "core/API.h"
#include "platform/ar/ImageTarget.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "support/AllocationCounter.h"
#include "support/ArScene.h"

namespace {

void BM_ArFrameWith43Targets(benchmark::State& state) {
  bench::ArBench b("guide-bench-ar");
  engine::Engine& e = *b.engine;
  bench::BuildArScene(e, *b.tracker, 43);
  (void)b.tracker->Initialize();
  guide::KQARController::Instance().Init();
  (void)b.tracker->Start();
  e.RunFrames(60);  // wired, all found, labels shown, several filter windows done
  if (guide::API::TrackedCount != 43) state.SkipWithError("not every target was found");
  bench::RunCountingAllocations(state, [&] { e.Step(); });
  state.counters["targets"] = 43;
}
BENCHMARK(BM_ArFrameWith43Targets)->Unit(benchmark::kMicrosecond);

void BM_ArFrameWith43TargetsAllMoving(benchmark::State& state) {
  bench::ArBench b("guide-bench-ar");
  engine::Engine& e = *b.engine;
  bench::BuildArScene(e, *b.tracker, 43, 1, 40);
  (void)b.tracker->Initialize();
  guide::KQARController::Instance().Init();
  (void)b.tracker->Start();
  e.RunFrames(60);
  if (guide::API::TrackedCount != 43) state.SkipWithError("not every target was found");
  bench::RunCountingAllocations(state, [&] { e.Step(); });
  state.counters["targets"] = 43;
}
BENCHMARK(BM_ArFrameWith43TargetsAllMoving)->Unit(benchmark::kMicrosecond);

void BM_AuthoredArSceneFrameWith43Targets(benchmark::State& state) {
  guide_program::AppOptions options;
  options.assets = "none";
  guide_program::AppHost host(options);
  if (auto st = host.Boot(); !st) {
    state.SkipWithError(st.error().c_str());
    return;
  }
  engine::Engine& e = host.E();
  e.GetTrace().SetRetainLimit(1024);
  e.Log().SetRetain(false);
  e.Prefs().SetInt("HasReadPrivacy", 1);
  host.Permissions().SetGranted("android.permission.CAMERA", true);
  if (auto st = e.LoadSceneNow("Home"); !st) {
    state.SkipWithError(st.error().c_str());
    return;
  }
  e.RunFor(1.0f);
  if (e.ActiveSceneName() != "Scene/main_2018") {
    state.SkipWithError("the AR scene did not start");
    return;
  }
  int i = 0;
  for (auto* t : e.FindComponents<engine::ImageTarget>()) {
    const auto x = static_cast<float>(i % 7 - 3) * 60.0f;
    const auto y = static_cast<float>(i / 7 - 3) * 40.0f;
    host.Tracker().ScriptFromNextFrame(
        engine::TrackingScriptStep(t->trackerName, 1).WithPose({x, y, 600}, {270, 5, 0}).WithTremble(2, 0.5f));
    ++i;
  }
  e.RunFrames(60);
  if (guide::API::TrackedCount != 43) state.SkipWithError("not every target was found");
  bench::RunCountingAllocations(state, [&] { e.Step(); });
  state.counters["targets"] = 43;
  size_t components = 0;
  e.ForEachObject([&](engine::SceneObject& o) { components += o.ComponentCount(); });
  state.counters["components"] = static_cast<double>(components);
}
BENCHMARK(BM_AuthoredArSceneFrameWith43Targets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
