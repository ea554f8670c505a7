// One frame of a scene with 1,000 objects, each with a per-frame component and a running timed
// task. Reports the time per frame and the heap allocations per frame (none in steady state).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/Platform.h"
#include "platform/scene/Engine.h"
#include "support/AllocationCounter.h"

namespace {

class Spinner : public engine::Component {
 public:
  float angle = 0;

 protected:
  void OnStart() override { StartTask(Pulse()); }
  void Update() override {
    angle += 90.0f * GetEngine().DeltaTime();
    Object().SetLocalEulerAngles({0, angle, 0});
  }

 private:
  engine::Task Pulse() {
    for (;;) {
      co_await engine::Wait(0.05f);
      Object().SetLocalScale(Object().LocalScale() * 1.0001f);
      co_await engine::NextFrame();
    }
  }
};

void BM_FrameOf1000Objects(benchmark::State& state) {
  engine::EngineSettings settings;
  settings.persistentDataPath = (std::filesystem::temp_directory_path() / "guide-bench-frame").string();
  engine::Engine e(settings);
  engine::InstallPlatform(e);
  e.GetTrace().SetRetainLimit(1024);
  engine::SceneObject* root = e.CreateObject("root");
  for (int i = 0; i < 1000; ++i) {
    e.CreateObject("spinner", i % 2 ? root : nullptr)->AddComponent<Spinner>();
  }
  e.RunFrames(20);  // warm up: every task started, every buffer grown
  bench::RunCountingAllocations(state, [&] { e.Step(); });
  state.counters["objects"] = 1000;
}
BENCHMARK(BM_FrameOf1000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
