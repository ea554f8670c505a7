// The city builder against its goals, on one core (one job, cv::setNumThreads(1)), over the
// demo city's folder (build/<preset>/cities/democity: 43 spots with their target photos,
// recorded narrations, model templates and 2048 x 1024 panoramas, and 3 tours):
//   - the full build into an empty folder: at most 60 s;
//   - the rebuild after one spot's narration changed: at most 5 s.
// The folder is copied, so the build's own content is never touched.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <opencv2/core/utility.hpp>
#include <random>

#include "CityBuilder.h"
#include "platform/base/Files.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuild = GUIDE_BINARY_DIR;

struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("bench-city-" + std::to_string(std::random_device{}()));
  Scratch() {
    fs::create_directories(dir);
    fs::copy(kBuild + "/cities/democity", dir / "city", fs::copy_options::recursive);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  kqcity::BuildOptions Options() const {
    kqcity::BuildOptions o;
    o.cityDir = (dir / "city").string();
    o.out = (dir / "out").string();
    o.three = "/usr/share/javascript/three/three.min.js";
    o.viewer = std::string(GUIDE_SOURCE_DIR) + "/tools/democity/viewer";
    o.sceneScript = std::string(GUIDE_SOURCE_DIR) + "/tools/authoring/make_ar_scene.py";
    o.appScenes = std::string(GUIDE_SOURCE_DIR) + "/content/scenes";
    o.jobs = 1;
    return o;
  }
};

bool Ready(benchmark::State& state) {
  if (fs::exists(kBuild + "/cities/democity/city.json")) return true;
  state.SkipWithError("build the demo city first (cmake --build --preset dev --target democity_city)");
  return false;
}

void BM_FullBuildOf43Spots(benchmark::State& state) {
  if (!Ready(state)) return;
  cv::setNumThreads(1);
  for (auto _ : state) {
    state.PauseTiming();
    Scratch s;
    state.ResumeTiming();
    const kqcity::BuildReport r = kqcity::BuildCity(s.Options());
    if (!r.problems.Empty()) state.SkipWithError(r.problems.List()[0].Text().c_str());
    state.counters["steps"] = double(r.stepsDone);
  }
}
BENCHMARK(BM_FullBuildOf43Spots)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_RebuildAfterOneNarrationChanged(benchmark::State& state) {
  if (!Ready(state)) return;
  cv::setNumThreads(1);
  Scratch s;
  kqcity::BuildCity(s.Options());
  const std::string narration = (s.dir / "city/qingxiushan/narration.wav").string();
  auto original = engine::files::ReadAll(narration);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Another recording: the same one with a changed sample at its end.
    engine::Bytes changed = *original;
    changed.back() = static_cast<uint8_t>(changed.back() + 1 + round++);
    engine::files::WriteAllAtomic(narration, changed);
    state.ResumeTiming();
    const kqcity::BuildReport r = kqcity::BuildCity(s.Options());
    if (r.stepsDone != 1) state.SkipWithError("more than the narration was done again");
    state.counters["steps"] = double(r.stepsDone);
  }
}
BENCHMARK(BM_RebuildAfterOneNarrationChanged)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
