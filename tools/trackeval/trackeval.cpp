// trackeval: runs the vision tracker over generated footage and measures it against the ground
// truth (docs/tracker.md says what each figure means).
//
//   trackeval --db FILE [--index tree|lsh] [--verbose] DIR...
//       each DIR a sequence the footage tool rendered (truth.json, camera.json, the PNG frames
//       or the MP4 beside them); a truth that is none (FootageTruth::Read), or that has fewer or
//       more frames than its footage, is refused with the reason (exit 1).
//   trackeval --db FILE --generate --targets DIR --out DIR [NAME...]
//       renders the evaluation set (or the named sequences) into --out first, then measures.
//   ... [--real DIR [--real-db FILE] [--jobs N]] [--baselines]
//       also (or only) the real-picture set that `realset render` wrote into DIR, with its own
//       database or FILE, N sequences at once; --baselines adds the naive ORB and SIFT
//       pipelines' rows.
//
// Per sequence: precision at 5 px, success rate, frames from full visibility to detection,
// false detections per 1,000 frames (on target-free frames), jitter on still frames (corner
// standard deviation), how often the status the app shows changes on still stretches and at the
// edge of view, and the time per frame (median and 95th percentile, one core). A second table
// has the reported poses' precision and the wrong-and-confident ones (PoseScore.h).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GroundTruth.h"
#include "PoseScore.h"
#include "RealSetReport.h"
#include "Sequences.h"
#include "platform/vision/detail/PlanarTracker.h"
#include "platform/vision/detail/TargetDatabase.h"

namespace fs = std::filesystem;

namespace {

using trackeval::kAbsentVisible;
using trackeval::kEvaluableArea;
using trackeval::kEvaluableVisible;

struct StatusChanges {
  int changes = 0;
  int pairs = 0;
  double seconds = 0;
  void Add(const StatusChanges& o) {
    changes += o.changes;
    pairs += o.pairs;
    seconds += o.seconds;
  }
};

// At the edge of view: some of the print shows and some of it lies outside the picture.
bool AtEdge(const footage::TargetTruth& t, const engine::CameraIntrinsics& k) {
  if (t.visible < kAbsentVisible) return false;
  for (const auto& c : t.corners) {
    if (c.x < -0.5 || c.y < -0.5 || c.x > k.width - 0.5 || c.y > k.height - 0.5) return true;
  }
  return false;
}

struct Figures {
  std::string name;
  int frames = 0;
  int pairs = 0, within5 = 0, reported = 0;
  std::vector<int> latency, latencyLarge;
  int emptyFrames = 0, falseOnEmpty = 0, falseAll = 0;
  double jitterSum = 0;
  int jitterTracks = 0;
  // Changes between a found and a lost status (what shows or hides a target's plane in the
  // app), counted on (frame, target) pairs of still stretches and at the edge of view, and the
  // seconds those pairs make.
  StatusChanges onStill, atEdge;
  std::vector<double> ms;
  std::optional<trackeval::PoseScore> poses;
};

// Picks the nearest rank without interpolating, and returns 0 for an empty list. For 10 values and
// p = 0.95, floor(0.95 * 9 + 0.5) = 9 selects the largest. The vector is taken by value because it
// gets sorted, while callers keep theirs in frame order.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(std::min<double>(v.size() - 1, std::floor(p * (v.size() - 1) + 0.5)))];
}

// Limited counts as a report too, so a target in that state can earn precision and success but can
// also be a false detection.
bool Reported(engine::TrackingStatus s) {
  return s == engine::TrackingStatus::Detected || s == engine::TrackingStatus::Tracked ||
         s == engine::TrackingStatus::Limited;
}

engine::Result<Figures> Evaluate(const std::string& dir, const engine::TargetDatabase& db,
                                 const engine::PlanarTrackerOptions& options, bool verbose) {
  auto truth = footage::FootageTruth::Read((fs::path(dir) / "truth.json").string());
  if (!truth) return engine::Error{truth.error()};
  Figures fig;
  fig.name = truth->name;
  fig.poses.emplace(truth->name, "tracker", db.Size(), truth->intrinsics.width, kEvaluableArea);
  std::vector<trackeval::TargetReport> reports(db.Size());
  engine::PlanarTracker tracker(db, truth->intrinsics, options);
  cv::VideoCapture video;
  if (truth->frames.empty()) {
    if (!video.open((fs::path(dir) / truth->video).string(), cv::CAP_FFMPEG)) {
      return engine::Error{dir + ": neither frames nor a readable video"};
    }
  }
  const size_t n = truth->truth.size();
  // Per target: when it was last fully out of sight and when it became fully visible.
  std::map<int, int> enteredAt;
  std::map<int, double> enteredArea;
  std::map<int, bool> away;
  // Still stretches: corners per target while still and reported.
  std::map<int, std::vector<engine::Corners>> still;
  // Whether the app showed each target in the frame before.
  std::vector<uint8_t> shownBefore(db.Size(), 0);
  auto closeStill = [&](int target) {
    auto& v = still[target];
    if (v.size() >= 10) {
      double sum = 0;
      for (size_t c = 0; c < 4; ++c) {
        double mx = 0, my = 0;
        for (const auto& k : v) {
          mx += k[c].x;
          my += k[c].y;
        }
        mx /= v.size();
        my /= v.size();
        double var = 0;
        for (const auto& k : v) var += (k[c].x - mx) * (k[c].x - mx) + (k[c].y - my) * (k[c].y - my);
        sum += std::sqrt(var / v.size());
      }
      fig.jitterSum += sum / 4;
      ++fig.jitterTracks;
    }
    v.clear();
  };
  cv::Mat bgr, grey;
  for (size_t f = 0; f < n; ++f) {
    if (!truth->frames.empty()) {
      char file[64];
      std::snprintf(file, sizeof file, truth->frames.c_str(), static_cast<int>(f));
      bgr = cv::imread((fs::path(dir) / file).string(), cv::IMREAD_COLOR);
    } else if (!video.read(bgr)) {
      bgr.release();
    }
    if (bgr.empty()) return engine::Error{dir + ": frame " + std::to_string(f) + " cannot be read"};
    const auto t0 = std::chrono::steady_clock::now();
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    if (auto st = tracker.Process(grey, static_cast<double>(f) / truth->fps); !st) return engine::Error{st.error()};
    fig.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    ++fig.frames;

    const footage::FrameTruth& ft = truth->truth[f];
    std::vector<double> visible(db.Size(), 0.0);
    std::vector<const footage::TargetTruth*> byTarget(db.Size(), nullptr);
    for (const auto& t : ft.targets) {
      const int id = db.Find(t.name);
      if (id < 0) continue;
      visible[static_cast<size_t>(id)] = t.visible;
      byTarget[static_cast<size_t>(id)] = &t;
    }
    for (size_t id = 0; id < db.Size(); ++id) {
      reports[id] = {tracker.State(static_cast<int>(id)).status, tracker.State(static_cast<int>(id)).corners};
    }
    fig.poses->AddFrame(reports, byTarget, fig.ms.back());
    bool anyPresent = false;
    for (double v : visible) anyPresent = anyPresent || v > kAbsentVisible;
    if (!anyPresent) ++fig.emptyFrames;
    std::string line;
    for (size_t id = 0; id < db.Size(); ++id) {
      const engine::TargetState& s = tracker.State(static_cast<int>(id));
      const footage::TargetTruth* t = byTarget[id];
      const bool reported = Reported(s.status);
      double error = -1;
      if (reported && t) {
        for (size_t c = 0; c < 4; ++c) error += cv::norm(s.corners[c] - t->corners[c]) / 4;
        error += 1;
      }
      if (reported && visible[id] < kAbsentVisible) {
        ++fig.falseAll;
        if (!anyPresent) ++fig.falseOnEmpty;
      }
      if (t && t->visible >= kEvaluableVisible && t->area >= kEvaluableArea) {
        ++fig.pairs;
        if (reported) ++fig.reported;
        if (reported && error <= 5) ++fig.within5;
      }
      // Entries: fully visible after having been out of sight; the frames until it is reported.
      const int key = static_cast<int>(id);
      const double v = t ? t->visible : 0.0;
      if (!away.count(key)) away[key] = true;
      if (v < kEvaluableVisible) {
        away[key] = true;
        enteredAt.erase(key);
      } else if (away[key] && v >= 0.98) {
        away[key] = false;
        enteredAt[key] = static_cast<int>(f);
        enteredArea[key] = t->area;
      }
      if (enteredAt.count(key) && reported) {
        const int lat = static_cast<int>(f) - enteredAt[key];
        fig.latency.push_back(lat);
        if (enteredArea[key] >= 0.25) fig.latencyLarge.push_back(lat);
        enteredAt.erase(key);
      }
      // Changes of what the app shows, on still stretches and at the edge of view.
      const bool shown = engine::IsFoundStatus(s.status);
      const bool changed = shown != static_cast<bool>(shownBefore[id]);
      shownBefore[id] = shown;
      if (t && (ft.still || AtEdge(*t, truth->intrinsics))) {
        StatusChanges& c = ft.still ? fig.onStill : fig.atEdge;
        ++c.pairs;
        c.seconds += 1.0 / truth->fps;
        if (changed && f > 0) ++c.changes;
      }
      // Jitter: corners of a still, reported target.
      if (ft.still && reported && t) {
        still[key].push_back(s.corners);
      } else if (!still[key].empty()) {
        closeStill(key);
      }
      if (verbose && (reported || s.status != engine::TrackingStatus::NoPose || t)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, " %s:%s%s vis %.2f err %.2f in %d", db.Targets()[id].name.c_str(),
                      engine::ToString(s.status), "", t ? t->visible : 0.0, error, s.inliers);
        line += buf;
      }
    }
    if (verbose) std::printf("%4zu%s%s\n", f, tracker.LastFrame().detectionRan ? " D" : "  ", line.c_str());
  }
  // Footage longer than its truth would be measured in part, and read as measured whole.
  bool moreFrames = false;
  if (truth->frames.empty()) {
    moreFrames = video.read(bgr);
  } else {
    char file[64];
    std::snprintf(file, sizeof file, truth->frames.c_str(), static_cast<int>(n));
    moreFrames = fs::exists(fs::path(dir) / file);
  }
  if (moreFrames) {
    return engine::Error{dir + ": the footage has more frames than its truth's " + std::to_string(n) +
                         "; the truth does not belong to it"};
  }
  for (auto& [key, v] : still) {
    if (!v.empty()) closeStill(key);
  }
  return fig;
}

// Runs a program with these arguments (no shell between: folder names are taken as they are)
// and waits for it; an error unless it exits with 0.
engine::Status RunTool(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  // The pointers refer to the strings in command, which outlives the call. The const_cast is there
  // because posix_spawn's signature asks for char* const[].
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, hence strerror(err) here and errno only after
  // waitpid.
  if (const int err = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); err != 0) {
    return engine::Error{command[0] + " cannot be started: " + std::strerror(err)};
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child is still running; waiting again avoids
    // leaving it behind unreaped.
    if (errno != EINTR) return engine::Error{command[0] + ": " + std::strerror(errno)};
  }
  // WEXITSTATUS means something only after a normal exit, so the order of the tests matters; a
  // child killed by a signal fails at the first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return engine::Error{command[0] + " did not finish well"};
  return engine::Status::Ok();
}

int Usage() {
  std::fputs(
      "usage: trackeval --db FILE [--index tree|lsh] [--verbose] DIR... [--real DIR [--real-db FILE] [--jobs N]] "
      "[--baselines]\n"
      "       trackeval --db FILE --generate --targets DIR --out DIR [NAME...] [--real DIR] [--baselines]\n"
      "       trackeval --real DIR [--real-db FILE] [--jobs N] [--baselines]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dbPath, targets, out;
  bool generate = false, verbose = false;
  trackeval::RealSetOptions real;
  engine::PlanarTrackerOptions options;
  std::vector<std::string> items;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--db" && more) {
      dbPath = argv[++i];
    } else if (a == "--targets" && more) {
      targets = argv[++i];
    } else if (a == "--out" && more) {
      out = argv[++i];
    } else if (a == "--index" && more) {
      options.detector.index =
          std::string(argv[++i]) == "lsh" ? engine::IndexKind::Lsh : engine::IndexKind::VocabularyTree;
    } else if (a == "--real" && more) {
      real.dir = argv[++i];
    } else if (a == "--real-db" && more) {
      real.database = argv[++i];
    } else if (a == "--baselines") {
      real.baselines = true;
    } else if (a == "--jobs" && more) {
      real.jobs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--generate") {
      generate = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      items.push_back(a);
    }
  }
  if (dbPath.empty() && (real.dir.empty() || generate || !items.empty())) return Usage();
  cv::setNumThreads(1);
  real.tracker = options;
  if (dbPath.empty()) return trackeval::ReportRealSet(real) ? 0 : 1;
  auto db = engine::TargetDatabase::Load(dbPath);
  if (!db) {
    std::fprintf(stderr, "trackeval: %s\n", db.error().c_str());
    return 1;
  }
  std::vector<std::string> dirs;
  if (generate) {
    if (targets.empty() || out.empty()) return Usage();
    if (items.empty()) items = footage::EvaluationSet();
    const std::string self = fs::canonical("/proc/self/exe").parent_path().parent_path().string();
    std::vector<std::string> command = {
        self + "/footage/footage", "render", "--png", "--targets", targets, "--out", out};
    command.insert(command.end(), items.begin(), items.end());
    if (auto st = RunTool(command); !st) {
      std::fprintf(stderr, "trackeval: rendering the footage failed: %s\n", st.error().c_str());
      return 1;
    }
    for (const auto& n : items) dirs.push_back((fs::path(out) / n).string());
  } else {
    dirs = items;
  }
  if (dirs.empty() && real.dir.empty()) return Usage();

  // The table's head, before the first figures (a sequence that is refused prints none).
  bool headed = false;
  auto head = [&] {
    if (std::exchange(headed, true)) return;
    std::printf("%-10s %6s %8s %8s %10s %10s %9s %9s %8s %7s %7s %8s\n", "sequence", "frames", "prec@5", "success",
                "latency", "lat>=25%", "false/1k", "empty/1k", "jitter", "still/s", "edge/s", "ms p50/95");
  };
  Figures total;
  total.name = "all";
  int failures = 0;
  std::vector<trackeval::PoseScore> poses;
  for (const auto& dir : dirs) {
    auto fig = Evaluate(dir, *db, options, verbose);
    if (!fig) {
      std::fprintf(stderr, "trackeval: %s\n", fig.error().c_str());
      ++failures;
      continue;
    }
    auto print = [](const Figures& f) {
      auto mean = [](const std::vector<int>& v) {
        if (v.empty()) return std::string("-");
        double s = 0;
        int mx = 0;
        for (int x : v) {
          s += x;
          mx = std::max(mx, x);
        }
        char b[32];
        std::snprintf(b, sizeof b, "%.1f/%d", s / v.size(), mx);
        return std::string(b);
      };
      char prec[16] = "-", succ[16] = "-", jit[16] = "-", empty[16] = "-";
      if (f.pairs) {
        std::snprintf(prec, sizeof prec, "%.1f%%", 100.0 * f.within5 / f.pairs);
        std::snprintf(succ, sizeof succ, "%.1f%%", 100.0 * f.reported / f.pairs);
      }
      if (f.jitterTracks) std::snprintf(jit, sizeof jit, "%.3f", f.jitterSum / f.jitterTracks);
      if (f.emptyFrames) std::snprintf(empty, sizeof empty, "%.1f", 1000.0 * f.falseOnEmpty / f.emptyFrames);
      auto perSecond = [](const StatusChanges& c) {
        char b[16] = "-";
        if (c.seconds > 0) std::snprintf(b, sizeof b, "%.2f", c.changes / c.seconds);
        return std::string(b);
      };
      std::printf("%-10s %6d %8s %8s %10s %10s %9.1f %9s %8s %7s %7s %4.1f/%4.1f\n", f.name.c_str(), f.frames, prec,
                  succ, mean(f.latency).c_str(), mean(f.latencyLarge).c_str(),
                  f.frames ? 1000.0 * f.falseAll / f.frames : 0.0, empty, jit, perSecond(f.onStill).c_str(),
                  perSecond(f.atEdge).c_str(), Percentile(f.ms, 0.5), Percentile(f.ms, 0.95));
    };
    head();
    print(*fig);
    std::fflush(stdout);
    total.frames += fig->frames;
    total.pairs += fig->pairs;
    total.within5 += fig->within5;
    total.reported += fig->reported;
    total.latency.insert(total.latency.end(), fig->latency.begin(), fig->latency.end());
    total.latencyLarge.insert(total.latencyLarge.end(), fig->latencyLarge.begin(), fig->latencyLarge.end());
    total.emptyFrames += fig->emptyFrames;
    total.falseOnEmpty += fig->falseOnEmpty;
    total.falseAll += fig->falseAll;
    total.jitterSum += fig->jitterSum;
    total.jitterTracks += fig->jitterTracks;
    total.onStill.Add(fig->onStill);
    total.atEdge.Add(fig->atEdge);
    total.ms.insert(total.ms.end(), fig->ms.begin(), fig->ms.end());
    if (&dir == &dirs.back() && dirs.size() > 1) print(total);
    poses.push_back(*fig->poses);
  }
  if (!poses.empty()) {
    // The reported poses, and with --baselines the naive pipelines on the same frames.
    std::vector<std::unique_ptr<trackeval::NaiveMatcher>> owned;
    std::vector<trackeval::NaiveMatcher*> matchers;
    if (real.baselines) {
      for (auto k : {trackeval::BaselineKind::Sift, trackeval::BaselineKind::Orb}) {
        // The pictures the database was built from: --targets, else the folder beside it of its
        // name (democity/targets.kqtdb, democity/targets/).
        const std::string pictures = !targets.empty() ? targets : fs::path(dbPath).replace_extension().string();
        owned.push_back(std::make_unique<trackeval::NaiveMatcher>(*db, k, pictures));
        matchers.push_back(owned.back().get());
      }
    }
    std::printf("\n%s\n", trackeval::PoseScore::Header().c_str());
    trackeval::ScoreTable table;
    for (size_t i = 0; i < poses.size(); ++i) {
      std::vector<trackeval::PoseScore> rows = {poses[i]};
      if (!matchers.empty()) {
        auto more = trackeval::ScoreSequence(dirs[i], *db, nullptr, matchers, kEvaluableArea);
        if (!more) {
          std::fprintf(stderr, "trackeval: %s\n", more.error().c_str());
          ++failures;
        } else {
          rows.insert(rows.end(), more->begin(), more->end());
        }
      }
      for (const auto& r : rows) table.Add(r);
    }
    if (poses.size() > 1) table.PrintTotals();
  }
  if (!real.dir.empty() && !trackeval::ReportRealSet(real)) ++failures;
  return failures ? 1 : 0;
}
