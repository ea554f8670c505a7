// The renderer on the software rasteriser: one 1280x720 frame of the authored AR scene with
// all 43 targets found and labelled (the printed targets over the backdrop, 43 planes, 43 name
// labels, the controls), rendered and read back. Reports the draw calls per frame (goal: at
// most 40) and the main thread's milliseconds per frame.
#include <benchmark/benchmark.h>

#include "AppHost.h"
#include "RunPicture.h"
#include "platform/ar/ImageTarget.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/render/GlContext.h"
#include "platform/render/SceneRenderer.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Text.h"

namespace {

void BM_ArFrameWith43Labels(benchmark::State& state) {
  auto context = engine::HeadlessGlContext::Create();
  if (!context) {
    state.SkipWithError(context.error().c_str());
    return;
  }
  guide_program::AppOptions options;
  guide_program::AppHost host(options);
  if (!host.Boot()) {
    state.SkipWithError("the demo city is not built");
    return;
  }
  engine::Engine& e = host.E();
  e.Prefs().SetInt("HasReadPrivacy", 1);
  host.Permissions().SetGranted("android.permission.CAMERA", true);
  (void)e.LoadSceneNow("Home");
  e.RunFor(3.0f);
  // Every target in a grid facing the camera.
  int i = 0;
  for (auto* t : e.FindComponents<engine::ImageTarget>()) {
    engine::TrackingScriptStep s;
    s.target = t->trackerName;
    s.status = engine::TrackingStatus::Tracked;
    s.position = {-1500.0f + 500.0f * static_cast<float>(i % 7), -900.0f + 300.0f * static_cast<float>(i / 7), 2000};
    s.eulerAngles = {270, 0, 0};
    host.Tracker().ScriptFromNextFrame(s);
    ++i;
  }
  e.RunFor(0.5f);
  auto renderer = engine::SceneRenderer::Create(guide_program::RenderOptionsFor(host));
  if (!renderer) {
    state.SkipWithError(renderer.error().c_str());
    return;
  }
  engine::FrameImage frame;
  engine::FrameStats stats;
  double ms = 0;
  for (auto _ : state) {
    auto s = (*renderer)->RenderToImage(e, 1280, 720, frame);
    stats = *s;
    ms += stats.cpuMilliseconds;
  }
  state.counters["drawCalls"] = stats.drawCalls;
  state.counters["texts"] = stats.texts;
  state.counters["targets"] = i;
  state.counters["msPerFrame"] = ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ArFrameWith43Labels)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
