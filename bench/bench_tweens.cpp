// The tween engine advancing 1,000 running tweens for one frame: local moves, local rotations,
// paths of 37 points facing along the way, or a third of each; all loop for ever. Reports the
// time per tween and the heap allocations per frame (none in steady state).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "platform/Platform.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/TweenEngine.h"
#include "support/AllocationCounter.h"

namespace {

constexpr int kTweens = 1000;

void BM_AdvanceRunningTweens(benchmark::State& state) {
  engine::EngineSettings settings;
  settings.persistentDataPath = (std::filesystem::temp_directory_path() / "guide-bench-tweens").string();
  engine::Engine e(settings);
  engine::InstallPlatform(e);
  e.GetTrace().SetRetainLimit(1024);
  auto& tweens = *e.Get<engine::TweenEngine>();

  std::vector<engine::Vector3> circle;
  for (int i = 0; i <= 36; ++i) {
    const float a = static_cast<float>(i % 36) * 10 * engine::kDeg2Rad;
    circle.push_back({10 * std::cos(a), 5, 10 * std::sin(a)});
  }
  engine::SceneObject* root = e.CreateObject("root");
  for (int i = 0; i < kTweens; ++i) {
    engine::SceneObject* o = e.CreateObject("tweened", root);
    const engine::TweenOptions looping{
        .ease = engine::Ease::InOutSine, .loops = -1, .loopType = engine::LoopType::Yoyo};
    const int kind = state.range(0) < 3 ? static_cast<int>(state.range(0)) : i % 3;
    switch (kind) {
      case 0:
        tweens.MoveLocal(*o, {1, 2, 3}, 2.0f, looping);
        break;
      case 1:
        tweens.RotateLocal(*o, engine::Quaternion::Euler(40, 90, 0), 1.5f, looping);
        break;
      default:
        tweens.MovePath(*o, circle, 10.0f, {.ease = engine::Ease::Linear, .loops = -1, .faceAlongPath = true});
        break;
    }
  }
  int64_t now = 0;
  for (int i = 0; i < 20; ++i) tweens.Advance(now += 10000);  // warm up

  std::chrono::nanoseconds spent{0};
  bench::RunCountingAllocations(state, [&] {
    const auto start = std::chrono::steady_clock::now();
    tweens.Advance(now += 10000);  // one frame of 0.01 s
    spent += std::chrono::steady_clock::now() - start;
  });
  if (tweens.RunningCount() != kTweens) state.SkipWithError("a tween ended");
  state.counters["ns_per_tween"] =
      benchmark::Counter(static_cast<double>(spent.count()) / (static_cast<double>(state.iterations()) * kTweens));
  state.counters["tweens"] = kTweens;
}
// 0: local moves, 1: local rotations, 2: paths, 3: a third of each.
BENCHMARK(BM_AdvanceRunningTweens)->ArgName("kind")->Arg(3)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
