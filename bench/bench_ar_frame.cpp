// One frame of the AR scene wired with the 43 scenic-spot targets, all found and trembling by
// 2 units: every tracking handler places its name label and runs its jitter filter, and the
// scan tip checks the count. Reports the time per frame and the heap allocations per frame
// (none in steady state: the tracking handlers' per-frame steps allocate nothing).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "ar/KQARController.h"
#include "core/API.h"
#include "core/TIPControl.h"
#include "platform/Platform.h"
#include "platform/ar/ImageTarget.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UIImage.h"
#include "support/AllocationCounter.h"

namespace {

void BuildArScene(engine::Engine& e, engine::ScriptedArTracker& tracker) {
  auto* camera = e.CreateObject("ARCamera");
  camera->SetTag("MainCamera");
  camera->AddComponent<engine::Camera>();
  auto* canvas = e.CreateObject("Canvas");
  canvas->AddComponent<engine::Canvas>();
  auto* labels = e.CreateObject("ScenicImage", canvas);
  labels->AddComponent<engine::LayoutRect>();
  auto* tip = e.CreateObject("ScanTip", canvas);
  tip->AddComponent<engine::LayoutRect>();
  tip->AddComponent<engine::UIImage>();
  tip->AddComponent<guide::TIPControl>()->ScannerGO = e.CreateObject("Scanner", canvas);
  e.CreateObject("ParentOfModels")->SetTag("ParentOfModels");
  auto* targets = e.CreateObject("ImageTarget");
  int i = 0;
  for (const auto& [key, name] : guide::API::LoadModel_NameDic().Entries()) {
    auto* target = e.CreateObject(key, targets);
    target->AddComponent<engine::ImageTarget>()->trackerName = key;
    e.CreateObject(key + "_plane", target);
    e.CreateObject("Title", target)->SetLocalPosition({-20, 0, 0});
    e.CreateObject(key, labels)->AddComponent<engine::LayoutRect>();
    const auto x = static_cast<float>(i % 7 - 3) * 60.0f;
    const auto y = static_cast<float>(i / 7 - 3) * 40.0f;
    tracker.Script(engine::TrackingScriptStep(key, 1).WithPose({x, y, 600}, {0, 5, 0}).WithTremble(2, 0.5f));
    ++i;
  }
}

void BM_ArFrameWith43Targets(benchmark::State& state) {
  guide::API::ResetState();
  engine::EngineSettings settings;
  settings.persistentDataPath = (std::filesystem::temp_directory_path() / "guide-bench-ar").string();
  engine::Engine e(settings);
  engine::InstallPlatform(e);
  e.GetTrace().SetRetainLimit(1024);
  e.Log().SetRetain(false);
  auto* tracker = static_cast<engine::ScriptedArTracker*>(
      e.Provide<engine::ArTracker>(std::make_unique<engine::ScriptedArTracker>(e, 3)));
  BuildArScene(e, *tracker);
  (void)tracker->Initialize();
  guide::KQARController::Instance().Init();
  (void)tracker->Start();
  e.RunFrames(60);  // wired, all found, labels shown, several filter windows done
  if (guide::API::TrackedCount != 43) state.SkipWithError("not every target was found");
  bench::RunCountingAllocations(state, [&] { e.Step(); });
  state.counters["targets"] = 43;
  guide::API::ResetState();
}
BENCHMARK(BM_ArFrameWith43Targets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
