// The camera-image tracker in the WebAssembly build beside the native one, on the same frames
// and one core (cv::setNumThreads(1)): cold detection over the demo city's 43 targets (each
// index), and following 4 prints with detection held off (bench_vision measures the same
// natively with more sizes). The frames are rendered natively, as bench_vision renders them,
// and read by both builds:
//   build/dev/bench/bench_web_vision write DIR              (native: renders DIR/*.pgm)
//   build/dev/bench/bench_web_vision measure DIR DATABASE   (native)
//   node build/web/bench_web_vision.js measure DIR DATABASE (the web build)
// and, to find where the two builds' trackers part, what the tracker makes of footage frame by
// frame (the features, the finds, the homographies in full precision):
//   bench_web_vision follow VIDEO.y4m.gz DATABASE CALIBRATION FRAMES
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/vision/CameraSource.h"
#include "platform/vision/detail/PlanarTracker.h"
#include "platform/vision/detail/TargetDatabase.h"

#if !defined(__EMSCRIPTEN__)
#include <cmath>

#include "FootageRenderer.h"
#include "Sequences.h"
#endif

namespace {

using engine::CameraIntrinsics;
using engine::PlanarTracker;
using engine::PlanarTrackerOptions;
using engine::TargetDatabase;
using Clock = std::chrono::steady_clock;

// The renderer and the tracker share this camera. A PGM file carries no camera data, so after a
// change here the frames have to be written again before measuring.
const CameraIntrinsics kVga = CameraIntrinsics::FromFieldOfView(60, 640, 480);

// Gives an empty Mat for a file that is missing, has another magic, a size of zero or less, or
// fewer pixel bytes than its header promises: a short read sets the fail bit tested at the end.
cv::Mat ReadPgm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  f >> magic >> w >> h >> max;
  // Takes the single whitespace byte after the maximum value; left there, it would become the
  // first pixel and shift the whole picture by one.
  f.get();
  if (magic != "P5" || w <= 0 || h <= 0) return {};
  cv::Mat m(h, w, CV_8UC1);
  f.read(reinterpret_cast<char*>(m.data), static_cast<std::streamsize>(m.total()));
  return f ? m : cv::Mat();
}

#if !defined(__EMSCRIPTEN__)
// The pixels go out as one block, so the Mat has to be 8-bit, single-channel and continuous.
bool WritePgm(const std::string& path, const cv::Mat& grey) {
  std::ofstream f(path, std::ios::binary);
  f << "P5\n" << grey.cols << " " << grey.rows << "\n255\n";
  f.write(reinterpret_cast<const char*>(grey.data), static_cast<std::streamsize>(grey.total()));
  return static_cast<bool>(f);
}

// As bench_vision draws its frames: prints on a backdrop wall, a little noise.
engine::TargetPose Facing(double distance, double pitch, double yaw, engine::Vector3 offset = {}) {
  const engine::Quaternion q = engine::Quaternion::Euler(static_cast<float>(pitch), static_cast<float>(yaw), 0) *
                               engine::Quaternion::Euler(270, 0, 0);
  return {engine::Vector3(0, 0, static_cast<float>(distance)) + offset, q.EulerAngles()};
}

cv::Mat Render(footage::PictureLibrary& lib, const std::vector<std::pair<std::string, engine::TargetPose>>& prints,
               uint64_t seed) {
  std::vector<footage::PlacedPicture> pictures = footage::BackdropWall(lib.Backdrop(seed));
  for (const auto& [name, pose] : prints) {
    footage::PlacedPicture p;
    p.name = name;
    p.picture = *lib.Target(name);
    p.pose = pose;
    pictures.push_back(p);
  }
  footage::Effects fx;
  fx.noise = 2;
  fx.noiseSeed = seed;
  cv::Mat grey;
  cv::cvtColor(footage::FootageRenderer(kVga).Render(pictures, {}, fx).bgr, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

int Write(const std::string& dir, const TargetDatabase& db, const std::string& targets) {
  footage::PictureLibrary lib(targets);
  for (int i = 0; i < 8; ++i) {
    // Frame i shows target 5 * i, so the database needs at least 36 targets. Pitch cycles through
    // 0, 10 and 20 degrees while yaw runs from -28 to 28: i = 7 gives target 35 at pitch 10, yaw
    // 28.
    const cv::Mat f =
        Render(lib, {{db.Targets()[static_cast<size_t>(i) * 5].name, Facing(330, 10 * (i % 3), 8 * i - 28)}}, i + 1);
    if (!WritePgm(dir + "/cold" + std::to_string(i) + ".pgm", f)) return 1;
  }
  for (int f = 0; f < 30; ++f) {
    std::vector<std::pair<std::string, engine::TargetPose>> prints;
    // Yaw stays within 3 degrees either way. Thirty frames cover 5.8 of the 6.28 radians in a
    // period, so when Measure wraps from frame 29 to frame 0 the prints jump only from about -1.4
    // degrees to 0.
    const double drift = 3 * std::sin(f * 0.2);
    for (int i = 0; i < 4; ++i) {
      // i / 2 is a whole-number division, which makes two rows: x is -150 or 150, and y is 115 for
      // prints 0 and 1, -115 for 2 and 3.
      const double x = (i % 2 - 0.5) * 300, y = (0.5 - i / 2) * 230;
      prints.push_back({db.Targets()[static_cast<size_t>(i)].name,
                        Facing(620, 5, drift, engine::Vector3(static_cast<float>(x), static_cast<float>(y), 0))});
    }
    if (!WritePgm(dir + "/track" + std::to_string(f) + ".pgm", Render(lib, prints, f + 1))) return 1;
  }
  std::printf("bench_web_vision: frames written to %s\n", dir.c_str());
  return 0;
}
#endif

// Runs `step` for at least a second (after three to warm up); milliseconds per call.
template <typename Step>
double MillisPerCall(Step step) {
  // The warm-up calls get 0 to 2 and the timed ones start again from 0, so a step that keeps its
  // own totals sees three calls more than are timed.
  for (int i = 0; i < 3; ++i) step(i);
  int n = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // Slow steps still get ten calls: at 200 ms each the loop runs for two seconds.
  while (elapsed < 1000 || n < 10) {
    step(n++);
    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  return elapsed / n;
}

int Measure(const std::string& dir, const TargetDatabase& db) {
  std::vector<cv::Mat> cold, track;
  for (int i = 0; i < 8; ++i) cold.push_back(ReadPgm(dir + "/cold" + std::to_string(i) + ".pgm"));
  for (int i = 0; i < 30; ++i) track.push_back(ReadPgm(dir + "/track" + std::to_string(i) + ".pgm"));
  for (const auto& m : cold)
    if (m.empty())
      return std::fprintf(stderr, "bench_web_vision: no frames in %s (write them first)\n", dir.c_str()), 1;
  for (auto index : {engine::IndexKind::VocabularyTree, engine::IndexKind::Lsh}) {
    PlanarTrackerOptions options;
    options.detector.index = index;
    PlanarTracker tracker(db, kVga, options);
    double found = 0;
    int runs = 0;
    const double ms = MillisPerCall([&](int i) {
      // Drops what the previous frame left tracked, so that each call detects from nothing.
      tracker.Reset();
      (void)tracker.Process(cold[static_cast<size_t>(i) % cold.size()], 0);
      // Summed over the warm-up calls too, which is why runs is counted here and not taken from
      // the timing loop.
      found += tracker.LastFrame().detected;
      ++runs;
    });
    std::printf("cold detection, %zu targets, %s: %.2f ms per frame (found %.2f per frame)\n", db.Size(),
                index == engine::IndexKind::Lsh ? "lsh" : "tree", ms, found / runs);
  }
  PlanarTrackerOptions options;
  options.maxTracked = 4;
  PlanarTracker follow(db, kVga, options);
  // Gets the prints tracked before timing, alternating the first two frames as nearly still
  // footage. It gives up after 90 frames, so the count printed at the end tells whether four
  // prints were really followed.
  for (int f = 0; f < 90 && follow.TrackedCount() < 4; ++f)
    (void)follow.Process(track[static_cast<size_t>(f % 2)], f / 30.0);
  // Carries on from the loop above, whose last possible time is 89 / 30 = 2.97 s; time keeps
  // rising while the frames wrap round.
  double t = 3;
  const double ms = MillisPerCall([&](int i) {
    (void)follow.Process(track[static_cast<size_t>(i) % track.size()], t);
    t += 1 / 30.0;
  });
  std::printf("tracking 4 prints: %.2f ms per frame (%d tracked)\n", ms, follow.TrackedCount());
  return 0;
}

int Follow(const std::string& video, const TargetDatabase& db, const std::string& calibration, int frames) {
  gzFile f = gzopen(video.c_str(), "rb");
  char line[512];
  if (!f || !gzgets(f, line, sizeof line)) return std::fprintf(stderr, "bench_web_vision: %s\n", video.c_str()), 1;
  int w = 0, h = 0;
  // Tokens are told apart by their first letter alone: W640 gives w = 640, and those with other
  // letters are passed over.
  for (char* t = std::strtok(line, " \n"); t; t = std::strtok(nullptr, " \n")) {
    if (t[0] == 'W') w = std::atoi(t + 1);
    if (t[0] == 'H') h = std::atoi(t + 1);
  }
  auto k = engine::IntrinsicsFor(w, h, {calibration}, true, 60);
  if (!k) return std::fprintf(stderr, "bench_web_vision: %s\n", k.error().c_str()), 1;
  PlanarTracker tracker(db, k->intrinsics);
  cv::Mat grey(h, w, CV_8UC1);
  // Each round reads the frame's header line, then w * h bytes. No chroma is skipped, so the
  // footage has to be luminance only; otherwise the next header would be looked for inside the
  // colour planes. A short last frame ends the loop.
  for (int i = 0; i < frames && gzgets(f, line, sizeof line); ++i) {
    if (gzread(f, grey.data, static_cast<unsigned>(grey.total())) != static_cast<int>(grey.total())) break;
    (void)tracker.Process(grey, i / 100.0);
    const auto& s = tracker.LastFrame();
    std::printf("%d: detection %d features %d detected %d tracked %d\n", i, s.detectionRan, s.features, s.detected,
                s.tracked);
    for (size_t t = 0; t < tracker.TargetCount(); ++t) {
      const auto& st = tracker.State(static_cast<int>(t));
      if (!st.hasPose) continue;
      std::printf("  %zu inliers %d H", t, st.inliers);
      // Seventeen significant digits tell any two doubles apart, so comparing the builds' output
      // as text shows a difference even in the last bit.
      for (int j = 0; j < 9; ++j) std::printf(" %.17g", st.homography.val[j]);
      std::printf("\n");
    }
  }
  gzclose(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  const std::string mode = argc > 1 ? argv[1] : "";
  // Comes before the argument check below, which would turn this mode's argument count away.
  if (mode == "follow" && argc == 6) {
    auto db = TargetDatabase::Load(argv[3]);
    if (!db) return std::fprintf(stderr, "bench_web_vision: %s\n", db.error().c_str()), 1;
    return Follow(argv[2], *db, argv[4], std::atoi(argv[5]));
  }
  if (argc != 4 && !(mode == "write" && argc == 5)) {
    std::fprintf(stderr,
                 "usage: bench_web_vision write DIR DATABASE TARGETS | bench_web_vision measure DIR DATABASE\n");
    return 2;
  }
  auto db = TargetDatabase::Load(argv[3]);
  if (!db) return std::fprintf(stderr, "bench_web_vision: %s\n", db.error().c_str()), 1;
#if !defined(__EMSCRIPTEN__)
  if (mode == "write") return Write(argv[2], *db, argv[4]);
#endif
  if (mode == "measure") return Measure(argv[2], *db);
  // Reached by an unknown mode, and in the web build by write, whose code is compiled only
  // natively.
  return 2;
}
