// The guide's window on the software rasteriser: one frame of the AR scene at 1280x720 with 4
// targets tracked, stepped, drawn by the scene renderer into the window's GL area and shown by
// the toolkit. The window holds 60 frames per second when an iteration takes at most 16.7 ms
// (the toolkit draws on its frame clock, 60 per second under Xvfb, so that is also the floor).
// Counters: the step's and the drawing's milliseconds (the drawing up to glFinish). Needs a
// display: run it under `xvfb-run -a -s "-screen 0 1280x800x24"`.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "AppHost.h"
#include "RunPicture.h"
#include "core/API.h"
#include "platform/render/SceneRenderer.h"
#include "platform/scene/Engine.h"
#include "platform/window/DesktopShell.h"

namespace {

void BM_WindowFrameWith4Targets(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs a display: run under xvfb-run");
    return;
  }
  guide_program::AppOptions options;
  options.realTime = true;
  guide_program::AppHost host(options);
  if (!host.Boot()) {
    state.SkipWithError("the demo city is not built");
    return;
  }
  engine::Engine& e = host.E();
  e.Prefs().SetInt("HasReadPrivacy", 1);
  host.Permissions().SetGranted("android.permission.CAMERA", true);
  const char* keys[] = {"qingxiushan", "longhushan", "jinlundong", "yunlihu"};
  for (int i = 0; i < 4; ++i) {
    host.Tracker().Script(engine::TrackingScriptStep(keys[i], 1)
                              .WithPose({-600.0f + 400.0f * static_cast<float>(i), -200, 1000}, {300, 0, 0})
                              .WithTremble(1));
  }
  auto shell = engine::DesktopShell::Open(e, {});
  if (!shell) {
    state.SkipWithError(shell.error().c_str());
    return;
  }
  std::unique_ptr<engine::SceneRenderer> renderer;
  const engine::Subscription making = (*shell)->SetGlReady([&]() -> engine::Status {
    auto made = engine::SceneRenderer::Create(guide_program::RenderOptionsFor(host));
    if (!made) return engine::Error{made.error()};
    renderer = std::move(*made);
    return engine::Status::Ok();
  });
  const engine::Subscription freeing = (*shell)->SetGlDone([&] { renderer.reset(); });
  const engine::Subscription drawing = (*shell)->SetDrawer([&](unsigned fbo, int w, int h) {
    if (renderer) renderer->Render(e, fbo, w, h);
  });
  (void)e.LoadSceneNow("Home");
  // Into the AR scene with the targets found and their labels shown.
  for (int i = 0; i < 150; ++i) (*shell)->Frame();
  if (!renderer) {
    state.SkipWithError("no renderer in the window's GL context");
    return;
  }
  if (guide::API::TrackedCount != 4) {
    state.SkipWithError("the 4 targets are not tracked");
    return;
  }
  const double step0 = (*shell)->StepMilliseconds() * static_cast<double>((*shell)->FramesRun());
  const double draw0 = (*shell)->DrawMilliseconds() * static_cast<double>((*shell)->FramesDrawn());
  const uint64_t run0 = (*shell)->FramesRun(), drawn0 = (*shell)->FramesDrawn();
  for (auto _ : state) {
    if (!(*shell)->Frame()) state.SkipWithError("a frame was not drawn within a second");
  }
  const double runs = static_cast<double>((*shell)->FramesRun() - run0);
  const double draws = static_cast<double>((*shell)->FramesDrawn() - drawn0);
  state.counters["step_ms"] =
      ((*shell)->StepMilliseconds() * static_cast<double>((*shell)->FramesRun()) - step0) / std::max(1.0, runs);
  state.counters["draw_ms"] =
      ((*shell)->DrawMilliseconds() * static_cast<double>((*shell)->FramesDrawn()) - draw0) / std::max(1.0, draws);
  shell->reset();
}
BENCHMARK(BM_WindowFrameWith4Targets)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
