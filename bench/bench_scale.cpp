// How the engine's per-object and per-target operations grow: each is timed at three sizes and
// reported per item (µs per object or per target, and heap allocations per item), and a
// summary at the end gives, for each operation, the per-item cost at every size and the spread
// (the largest over the smallest; 1 is perfectly linear). Every round starts from cold
// caches, so that a cache that holds the smallest size does not pass for a cheaper algorithm.
// Three per-item figures: the whole cost over N, the cost beyond the same operation on none
// (T(N) - T(0)) / N, and the cost of each further item between two sizes (the slope of T, whose
// spread over the range says whether the operation is linear: a quadratic one grows tenfold
// from one size to the next; a fixed cost that comes with the first item stays out of it).
//
// Objects: each carries a component that listens to a message and runs a timed task, as the
// app's controllers do.
//   set-up        making N objects under one root
//   tear-down     destroying that root (deferred to the end of the frame, as Destroy does)
//   deactivation  switching that root off (every component disabled, every task ended)
//   engine end    destroying an engine whose N objects are all roots
//   scene unload  loading an empty scene over N root objects
// Targets: the AR scene made in code with T image targets (bench/support/ArScene.h).
//   wiring frame  the frame of the tracker's started notice: a handler on every target
//   first found   the frame in which every target is first found (a holder for each)
//   AR tear-down  destroying the engine of the wired scene, every target found
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ar/KQARController.h"
#include "core/API.h"
#include "platform/Platform.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "support/AllocationCounter.h"
#include "support/ArScene.h"

namespace {

using Clock = std::chrono::steady_clock;

class Worker : public engine::Component {
 protected:
  void OnCreate() override {
    GetEngine().Messages().Listen(this, "bench.tick", [this] { ++ticks_; });
  }
  void OnEnable() override { StartTask(Loop()); }

 private:
  engine::Task Loop() {
    for (;;) co_await engine::Wait(1.0f);
  }
  int ticks_ = 0;
};

std::unique_ptr<engine::Engine> NewEngine() {
  engine::EngineSettings settings;
  settings.persistentDataPath = (std::filesystem::temp_directory_path() / "guide-bench-scale").string();
  auto e = engine::MakeEngine(settings);
  e->GetTrace().SetRetainLimit(1024);
  e->Log().SetRetain(false);
  e->RegisterScene("Empty", [](engine::Engine&) {});
  return e;
}

engine::SceneObject* MakeTree(engine::Engine& e, int n) {
  engine::SceneObject* root = e.CreateObject("root");
  for (int i = 0; i < n; ++i) e.CreateObject("worker", root)->AddComponent<Worker>();
  return root;
}

void MakeRoots(engine::Engine& e, int n) {
  for (int i = 0; i < n; ++i) e.CreateObject("worker")->AddComponent<Worker>();
}

// The figures of the last run of each operation and size, for the summary.
struct Figure {
  double micros = 0;  // the median round
  double allocsPerItem = 0;
};
std::map<std::string, std::map<int, Figure>>& Figures() {
  static std::map<std::string, std::map<int, Figure>> figures;
  return figures;
}

// Evicts the caches: a round then starts cold at every size, as a tear-down at a scene change
// does, and the per-item figures compare the work rather than which sizes fit in a cache.
void ColdCaches() {
  static std::vector<uint64_t> sweep(64 << 17);  // 64 MB, twice the last-level cache
  uint64_t sum = 0;
  for (auto& x : sweep) sum += ++x;
  benchmark::DoNotOptimize(sum);
}

// Times `op` (given the engine made by `setUp`) once per iteration, from cold caches; setting
// up and the end of the engine are not timed unless `op` does them. One untimed round first
// brings the heap to its working size; the per-item figure is the median round's, which a busy
// machine disturbs least.
template <class SetUp, class Op>
void Measure(benchmark::State& state, const std::string& name, SetUp&& setUp, Op&& op) {
  const int n = static_cast<int>(state.range(0));
  {
    auto context = setUp(n);
    op(context);
  }
  std::vector<double> rounds;
  uint64_t allocations = 0;
  for (auto _ : state) {
    auto context = setUp(n);
    ColdCaches();
    bench::AllocationScope scope;
    const auto t0 = Clock::now();
    op(context);
    const auto t1 = Clock::now();
    allocations += scope.Count();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    rounds.push_back(s);
    state.SetIterationTime(s);
  }
  std::sort(rounds.begin(), rounds.end());
  const double median = rounds[rounds.size() / 2];
  const double items = static_cast<double>(state.iterations()) * std::max(n, 1);
  Figure f{median * 1e6, static_cast<double>(allocations) / items};
  state.counters["us_per_item"] = f.micros / std::max(n, 1);
  state.counters["allocs_per_item"] = f.allocsPerItem;
  Figures()[name][n] = f;
}

struct Objects {
  std::unique_ptr<engine::Engine> engine;
  engine::SceneObject* root = nullptr;
};

void BM_SetUp(benchmark::State& state) {
  Measure(
      state, "set-up", [](int) { return Objects{NewEngine()}; },
      [&](Objects& o) { o.root = MakeTree(*o.engine, static_cast<int>(state.range(0))); });
}

void BM_TearDown(benchmark::State& state) {
  Measure(
      state, "tear-down",
      [](int n) {
        Objects o{NewEngine()};
        o.root = MakeTree(*o.engine, n);
        o.engine->Step();
        return o;
      },
      [](Objects& o) {
        o.engine->Destroy(o.root);
        o.engine->Step();
      });
}

void BM_Deactivation(benchmark::State& state) {
  Measure(
      state, "deactivation",
      [](int n) {
        Objects o{NewEngine()};
        o.root = MakeTree(*o.engine, n);
        o.engine->Step();
        return o;
      },
      [](Objects& o) { o.root->SetActive(false); });
}

void BM_EngineEnd(benchmark::State& state) {
  Measure(
      state, "engine end",
      [](int n) {
        Objects o{NewEngine()};
        MakeRoots(*o.engine, n);
        o.engine->Step();
        return o;
      },
      [](Objects& o) { o.engine.reset(); });
}

void BM_SceneUnload(benchmark::State& state) {
  Measure(
      state, "scene unload",
      [](int n) {
        Objects o{NewEngine()};
        MakeRoots(*o.engine, n);
        o.engine->Step();
        return o;
      },
      [](Objects& o) { (void)o.engine->LoadSceneNow("Empty"); });
}

// The AR scene with T targets, found from tracking frame 2, stepped up to (not into) `frames`.
std::unique_ptr<bench::ArBench> ArSceneBefore(int targets, int frames) {
  auto b = std::make_unique<bench::ArBench>("guide-bench-scale-ar");
  bench::BuildArScene(*b->engine, *b->tracker, targets, 2);
  (void)b->tracker->Initialize();
  guide::KQARController::Instance().Init();
  (void)b->tracker->Start();
  b->engine->RunFrames(frames);
  return b;
}

void BM_WiringFrame(benchmark::State& state) {
  Measure(
      state, "wiring frame", [](int t) { return ArSceneBefore(t, 0); },
      [](std::unique_ptr<bench::ArBench>& b) { b->engine->Step(); });
}

void BM_FirstFoundFrame(benchmark::State& state) {
  const int targets = static_cast<int>(state.range(0));
  bool allFound = true;
  Measure(
      state, "first found", [](int t) { return ArSceneBefore(t, 1); },
      [&](std::unique_ptr<bench::ArBench>& b) {
        b->engine->Step();
        allFound = allFound && guide::API::TrackedCount == targets;
      });
  if (!allFound) state.SkipWithError("not every target was found");
}

void BM_ArTearDown(benchmark::State& state) {
  Measure(
      state, "AR tear-down", [](int t) { return ArSceneBefore(t, 3); },
      [](std::unique_ptr<bench::ArBench>& b) { b->engine.reset(); });
}

void PrintSummary() {
  auto spread = [](const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return v.empty() || *lo <= 0 ? 0.0 : *hi / *lo;
  };
  std::printf("\nper-item cost in us (spread: the largest over the smallest)\n");
  for (const auto& [name, sizes] : Figures()) {
    const auto none = sizes.find(0);
    const double fixed = none == sizes.end() ? 0 : none->second.micros;
    std::vector<double> whole, beyond, slopes;
    std::string sizeText, wholeText, beyondText, slopeText, allocText;
    int lastN = 0;
    double lastMicros = 0;
    char buf[64];
    for (const auto& [n, f] : sizes) {
      if (n == 0) continue;
      whole.push_back(f.micros / n);
      beyond.push_back((f.micros - fixed) / n);
      std::snprintf(buf, sizeof buf, " %8d", n);
      sizeText += buf;
      std::snprintf(buf, sizeof buf, " %8.4f", whole.back());
      wholeText += buf;
      std::snprintf(buf, sizeof buf, " %8.4f", beyond.back());
      beyondText += buf;
      std::snprintf(buf, sizeof buf, " %8.2f", f.allocsPerItem);
      allocText += buf;
      if (lastN > 0) {
        slopes.push_back((f.micros - lastMicros) / (n - lastN));
        std::snprintf(buf, sizeof buf, " %d-%d: %.4f", lastN, n, slopes.back());
        slopeText += buf;
      }
      lastN = n;
      lastMicros = f.micros;
    }
    std::printf("  %s (on none: %.1f us)\n", name.c_str(), fixed);
    std::printf("    items             %s\n", sizeText.c_str());
    std::printf("    whole / N         %s   spread %.2f\n", wholeText.c_str(), spread(whole));
    std::printf("    beyond none / N   %s   spread %.2f\n", beyondText.c_str(), spread(beyond));
    std::printf("    allocations / N   %s\n", allocText.c_str());
    std::printf("    each further item %s   spread %.2f\n", slopeText.c_str(), spread(slopes));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The heap keeps what it has taken from the system, so that the figures are the engine's
  // work and not the kernel's page faults when a round takes back what the last one freed.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  struct Op {
    const char* name;
    void (*fn)(benchmark::State&);
    bool targets;
  };
  const Op ops[] = {{"BM_SetUp", BM_SetUp, false},
                    {"BM_TearDown", BM_TearDown, false},
                    {"BM_Deactivation", BM_Deactivation, false},
                    {"BM_EngineEnd", BM_EngineEnd, false},
                    {"BM_SceneUnload", BM_SceneUnload, false},
                    {"BM_WiringFrame", BM_WiringFrame, true},
                    {"BM_FirstFoundFrame", BM_FirstFoundFrame, true},
                    {"BM_ArTearDown", BM_ArTearDown, true}};
  for (const Op& op : ops) {
    // Size 0 gives the operation's fixed cost.
    const int sizes[] = {0, op.targets ? 43 : 1000, op.targets ? 430 : 10000, op.targets ? 4300 : 100000};
    const int iterations[] = {21, 21, 9, 5};
    for (int i = 0; i < 4; ++i) {
      benchmark::RegisterBenchmark(op.name, op.fn)
          ->Arg(sizes[i])
          ->Iterations(iterations[i])
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
