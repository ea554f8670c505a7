// The camera-image tracker against its goals, on one core (cv::setNumThreads(1)):
//   - cold detection over the whole database (the first frame after nothing was tracked, of a
//     target never detected before) at 640x480, with 43, 430 and 1,000 targets (the demo city's
//     43 and generated ones), for each index (vocabulary tree, FLANN LSH): at most 10 ms at 43,
//     at most twice that at 1,000;
//   - a target's first-detection cost (TargetModel::Prepare) alone;
//   - tracking per tracked target (detection held off): at most 1 ms;
//   - 1280x720 with 4 targets tracked, detection running on its schedule: 60 frames a second;
//   - memory over a 10-minute sequence (18,000 frames at 30 fps): flat.
// The extra targets are built once and kept in the build folder (bench/vision-1000.kqtdb).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "FootageRenderer.h"
#include "Sequences.h"
#include "platform/vision/detail/PlanarTracker.h"
#include "platform/vision/detail/TargetBuilder.h"
#include "platform/vision/detail/TargetDatabase.h"
#include "support/AllocationCounter.h"

namespace {

using engine::CameraIntrinsics;
using engine::PlanarTracker;
using engine::PlanarTrackerOptions;
using engine::TargetDatabase;

const std::string kBuild = GUIDE_BINARY_DIR;

footage::PictureLibrary& Pictures() {
  static footage::PictureLibrary lib(kBuild + "/democity/targets");
  return lib;
}

const TargetDatabase& Demo() {
  static TargetDatabase db = [] {
    auto d = TargetDatabase::Load(kBuild + "/democity/targets.kqtdb");
    if (!d) {
      std::fprintf(stderr, "bench_vision: %s\n", d.error().c_str());
      std::exit(1);
    }
    return std::move(*d);
  }();
  return db;
}

// The demo's 43 targets and generated ones in the demo's style, up to `n`.
const TargetDatabase& Database(size_t n) {
  static std::map<size_t, TargetDatabase> made;
  static TargetDatabase extra;
  static bool loaded = false;
  if (auto it = made.find(n); it != made.end()) return it->second;
  if (n <= Demo().Size()) return Demo();
  if (!loaded) {
    loaded = true;
    const std::string path = kBuild + "/bench/vision-1000.kqtdb";
    if (auto d = TargetDatabase::Load(path)) {
      extra = std::move(*d);
    } else {
      const size_t count = 1000 - Demo().Size();
      std::vector<engine::TargetEntry> entries(count);
      std::vector<std::thread> workers;
      const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
      for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
          for (size_t i = w; i < count; i += threads) {
            auto e = engine::BuildTarget("extra" + std::to_string(i), footage::MakeTargetPicture(5000 + i), 250);
            entries[i] = std::move(*e);
          }
        });
      }
      for (auto& t : workers) t.join();
      for (auto& e : entries) (void)extra.Add(std::move(e));
      (void)extra.Save(path);
    }
  }
  TargetDatabase& db = made[n];
  (void)db.Add(Demo());
  std::vector<engine::TargetEntry> entries = extra.Entries();
  for (size_t i = 0; db.Size() < n && i < entries.size(); ++i) (void)db.Add(std::move(entries[i]));
  return db;
}

engine::TargetPose Facing(double distance, double pitch, double yaw, engine::Vector3 offset = {}) {
  const engine::Quaternion q = engine::Quaternion::Euler(static_cast<float>(pitch), static_cast<float>(yaw), 0) *
                               engine::Quaternion::Euler(270, 0, 0);
  return {engine::Vector3(0, 0, static_cast<float>(distance)) + offset, q.EulerAngles()};
}

cv::Mat Render(const CameraIntrinsics& k, const std::vector<std::pair<std::string, engine::TargetPose>>& prints,
               uint64_t seed) {
  std::vector<footage::PlacedPicture> pictures = footage::BackdropWall(Pictures().Backdrop(seed));
  for (const auto& [name, pose] : prints) {
    footage::PlacedPicture p;
    p.name = name;
    p.picture = *Pictures().Target(name);
    p.pose = pose;
    pictures.push_back(p);
  }
  footage::Effects fx;
  fx.noise = 2;
  fx.noiseSeed = seed;
  cv::Mat grey;
  cv::cvtColor(footage::FootageRenderer(k).Render(pictures, {}, fx).bgr, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

// The picture a target of these databases was built from: the demo's, or a generated one.
cv::Mat PictureOf(const std::string& name) {
  if (name.rfind("extra", 0) == 0) return footage::MakeTargetPicture(5000 + std::stoul(name.substr(5)));
  return cv::imread(kBuild + "/democity/targets/" + name + ".png", cv::IMREAD_COLOR);
}

const CameraIntrinsics kVga = CameraIntrinsics::FromFieldOfView(60, 640, 480);
const CameraIntrinsics kHd = CameraIntrinsics::FromFieldOfView(60, 1280, 720);

// Frames of one target each, at about a quarter of the frame and a little turned: up to 128
// targets spread over the database, each shown once, so that every frame is some target's first
// detection (made from the database's own pictures, the generated ones included).
const std::vector<cv::Mat>& ColdFrames(const TargetDatabase& db) {
  static std::map<size_t, std::vector<cv::Mat>> made;
  auto& frames = made[db.Size()];
  if (!frames.empty()) return frames;
  const size_t n = std::min<size_t>(db.Size(), 128);
  static std::map<std::string, std::unique_ptr<footage::Picture>> pictures;
  for (size_t i = 0; i < n; ++i) {
    const engine::TargetInfo& e = db.Targets()[i * db.Size() / n];
    auto& picture = pictures[e.name];
    if (!picture) picture = std::make_unique<footage::Picture>(PictureOf(e.name));
    std::vector<footage::PlacedPicture> placed = footage::BackdropWall(Pictures().Backdrop(i % 8 + 1));
    footage::PlacedPicture p;
    p.name = e.name;
    p.picture = picture.get();
    p.printedWidth = e.geometry.printedWidth;
    const int k = static_cast<int>(i);
    p.pose = Facing(330, 10 * (k % 3), 8 * (k % 8) - 28);
    placed.push_back(p);
    footage::Effects fx;
    fx.noise = 2;
    fx.noiseSeed = i + 1;
    cv::Mat grey;
    cv::cvtColor(footage::FootageRenderer(kVga).Render(placed, {}, fx).bgr, grey, cv::COLOR_BGR2GRAY);
    frames.push_back(grey);
  }
  return frames;
}

void Setup() { cv::setNumThreads(1); }

// Cold detection: every frame is searched for every target, and the one target in it has never
// been seen by this tracker, so its first detection's cost (TargetModel::Prepare: the reference
// pyramid and templates) is in the time. When every frame has been shown once, a fresh tracker
// is made outside the timing.
void BM_ColdDetection(benchmark::State& state) {
  Setup();
  PlanarTrackerOptions options;
  options.detector.index = state.range(1) ? engine::IndexKind::Lsh : engine::IndexKind::VocabularyTree;
  const TargetDatabase& db = Database(static_cast<size_t>(state.range(0)));
  const auto& frames = ColdFrames(db);
  std::unique_ptr<PlanarTracker> tracker;
  size_t i = 0, found = 0, runs = 0;
  for (auto _ : state) {
    if (i % frames.size() == 0) {
      state.PauseTiming();
      tracker = std::make_unique<PlanarTracker>(db, kVga, options);
      state.ResumeTiming();
    }
    tracker->Reset();
    (void)tracker->Process(frames[i % frames.size()], 0);
    found += tracker->LastFrame().detected;
    ++runs;
    ++i;
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(runs);
  state.counters["targets"] = static_cast<double>(db.Size());
  state.counters["frames"] = static_cast<double>(frames.size());
  state.SetLabel(state.range(1) ? "lsh" : "tree");
}
BENCHMARK(BM_ColdDetection)->ArgsProduct({{43, 430, 1000}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Tracking alone: N prints followed frame after frame over a short moving sequence, no
// detection; the time per frame and per target.
void BM_Tracking(benchmark::State& state) {
  Setup();
  const int n = static_cast<int>(state.range(0));
  const CameraIntrinsics& k = n > 4 ? kHd : kVga;
  std::vector<cv::Mat> frames;
  for (int f = 0; f < 30; ++f) {
    std::vector<std::pair<std::string, engine::TargetPose>> prints;
    const double drift = 3 * std::sin(f * 0.2);
    for (int i = 0; i < n; ++i) {
      const double x = n == 1 ? 0 : n <= 4 ? (i % 2 - 0.5) * 300 : (i % 5 - 2) * 285;
      const double y = n == 1 ? 0 : n <= 4 ? (0.5 - i / 2) * 230 : (1.5 - i / 5) * 215;
      prints.push_back({Demo().Targets()[static_cast<size_t>(i)].name,
                        Facing(n == 1   ? 330
                               : n <= 4 ? 620
                                        : 800,
                               5, drift, engine::Vector3(static_cast<float>(x), static_cast<float>(y), 0))});
    }
    frames.push_back(Render(k, prints, static_cast<uint64_t>(f) + 1));
  }
  PlanarTrackerOptions options;
  options.maxTracked = n;  // once all are found, no more detection: following only
  PlanarTracker follow(Demo(), k, options);
  for (int f = 0; f < 90 && follow.TrackedCount() < n; ++f)
    (void)follow.Process(frames[static_cast<size_t>(f % 2)], f / 30.0);
  size_t i = 0;
  double t = 1, ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    (void)follow.Process(frames[i % frames.size()], t);
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t += 1 / 30.0;
    ++i;
  }
  state.counters["tracked"] = follow.TrackedCount();
  state.counters["ms_per_target"] = ms / (static_cast<double>(state.iterations()) * n);
}
BENCHMARK(BM_Tracking)->Arg(1)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The whole tracker at 1280x720 with 4 prints in view, detection of the others on its
// schedule: frames per second.
void BM_Frame1280x720With4Tracked(benchmark::State& state) {
  Setup();
  std::vector<cv::Mat> frames;
  for (int f = 0; f < 40; ++f) {
    std::vector<std::pair<std::string, engine::TargetPose>> prints;
    for (int i = 0; i < 4; ++i) {
      prints.push_back({Demo().Targets()[10 + static_cast<size_t>(i)].name,
                        Facing(620, 5, 4 * std::sin(f * 0.15),
                               engine::Vector3(static_cast<float>((i % 2 - 0.5) * 420),
                                               static_cast<float>((0.5 - i / 2) * 300), 0))});
    }
    frames.push_back(Render(kHd, prints, static_cast<uint64_t>(f) + 1));
  }
  PlanarTracker tracker(Demo(), kHd);
  for (int f = 0; f < 40; ++f) (void)tracker.Process(frames[static_cast<size_t>(f)], f / 30.0);
  size_t i = 0;
  double t = 2;
  int tracked = 0;
  for (auto _ : state) {
    (void)tracker.Process(frames[i % frames.size()], t);
    tracked += tracker.TrackedCount();
    t += 1 / 30.0;
    ++i;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["tracked"] = static_cast<double>(tracked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Frame1280x720With4Tracked)->Unit(benchmark::kMillisecond)->MinTime(2.0);

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The tracker's start over a database of N targets (the demo's 43 and generated ones) from its
// file: the file loaded (mapped and checked) and a tracker made over it, ready for its first
// frame; the resident memory that adds (the file's pages it touches and what it allocates) and
// what the database and the tracker say they hold.
void BM_Start(benchmark::State& state) {
  Setup();
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string path = kBuild + "/bench/start-" + std::to_string(n) + ".kqtdb";
  if (auto st = Database(n).Save(path); !st) {
    state.SkipWithError(st.error().c_str());
    return;
  }
  double resident = 0, held = 0;
  for (auto _ : state) {
    const size_t before = ResidentBytes();
    auto db = TargetDatabase::Load(path);
    if (!db) {
      state.SkipWithError(db.error().c_str());
      return;
    }
    PlanarTracker tracker(*db, kVga);
    benchmark::DoNotOptimize(tracker.MemoryBytes());
    resident = static_cast<double>(ResidentBytes()) - static_cast<double>(before);
    held = static_cast<double>(db->MemoryBytes() + tracker.MemoryBytes());
  }
  state.counters["targets"] = static_cast<double>(n);
  state.counters["rss_added_MB"] = resident / 1e6;
  state.counters["held_MB"] = held / 1e6;
}
BENCHMARK(BM_Start)->Arg(43)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten minutes at 30 frames a second of prints entering, staying and leaving: the resident memory
// after the first minute and at the end, and the heap allocations per frame.
void BM_TenMinutes(benchmark::State& state) {
  Setup();
  footage::PictureLibrary& lib = Pictures();
  auto seq = footage::MakeSequence("walkby", lib);
  if (!seq) {
    state.SkipWithError(seq.error().c_str());
    return;
  }
  std::vector<cv::Mat> frames;
  const footage::FootageRenderer renderer(seq->intrinsics);
  for (int f = 0; f < seq->frames; ++f) {
    const footage::Shot shot = seq->shot(f);
    cv::Mat grey;
    cv::cvtColor(renderer.Render(shot.pictures, shot.occluders, shot.effects).bgr, grey, cv::COLOR_BGR2GRAY);
    frames.push_back(grey);
  }
  constexpr int kFrames = 10 * 60 * 30;
  for (auto _ : state) {
    PlanarTracker tracker(Demo(), seq->intrinsics);
    size_t afterMinute = 0;
    uint64_t allocations = 0;
    for (int f = 0; f < kFrames; ++f) {
      // Back and forth through the footage, so the prints keep coming and going.
      const int cycle = static_cast<int>(frames.size());
      const int at = (f / cycle) % 2 == 0 ? f % cycle : cycle - 1 - f % cycle;
      bench::AllocationScope scope;
      (void)tracker.Process(frames[static_cast<size_t>(at)], f / 30.0);
      if (f >= 60 * 30) allocations += scope.Count();
      if (f == 60 * 30) afterMinute = ResidentBytes();
    }
    const size_t end = ResidentBytes();
    state.counters["rss_after_1min_MB"] = static_cast<double>(afterMinute) / 1e6;
    state.counters["rss_at_10min_MB"] = static_cast<double>(end) / 1e6;
    state.counters["growth_kB"] = (static_cast<double>(end) - static_cast<double>(afterMinute)) / 1e3;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / (kFrames - 60 * 30);
    state.counters["tracker_MB"] = static_cast<double>(tracker.MemoryBytes()) / 1e6;
  }
}
BENCHMARK(BM_TenMinutes)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
