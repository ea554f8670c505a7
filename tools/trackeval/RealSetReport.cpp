/*
 * Measures the tracker, and on request the naive matchers, over a rendered set of sequences and
 * prints a row for each with totals at the end. ReportRealSet reads the manifest and the database,
 * then starts workers that take sequence numbers from a shared counter and store each result in
 * its own slot. The calling thread waits for the slots in order and prints them through
 * ScoreTable, so the output order does not depend on which worker finishes first. ScoreSequence
 * does the measuring: it loads each frame, looks up the truth by target and feeds every pipeline
 * the same picture.
 */
#include "RealSetReport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <thread>

#include "GroundTruth.h"
#include "platform/base/Value.h"

namespace trackeval {

namespace {

namespace fs = std::filesystem;

// Uses the steady clock, which adjustments of the system time cannot move.
double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

struct Manifest {
  std::string database;
  std::vector<std::pair<std::string, double>> sequences;  // name, found within (pixels)
};

engine::Result<Manifest> ReadManifest(const std::string& dir) {
  const std::string path = (fs::path(dir) / "realset.json").string();
  auto doc = engine::Value::ReadJsonFile(path);
  if (!doc) return engine::Error{doc.error()};
  const engine::Value* format = doc->Find("format");
  if (!format || !format->IsString() || format->AsString() != "guide-realset") {
    return engine::Error{path + ": not a real-picture set (realset render writes one)"};
  }
  Manifest m;
  if (const engine::Value* db = doc->Find("database"); db && db->IsString()) m.database = db->AsString();
  const engine::Value* sequences = doc->Find("sequences");
  if (m.database.empty() || !sequences || !sequences->IsArray())
    return engine::Error{path + ": no database or sequences"};
  for (const engine::Value& s : sequences->AsArray()) {
    const engine::Value* name = s.Find("name");
    // The name is joined to the set's folder as one path component, so a slash in it is refused.
    if (!name || !name->IsString() || name->AsString().empty() || name->AsString().find('/') != std::string::npos) {
      return engine::Error{path + ": a sequence without a plain name"};
    }
    double tolerance = 5;
    // A tolerance that is missing, not a number, zero or negative leaves the 5 px default.
    if (const engine::Value* t = s.Find("foundWithin"); t && t->IsNumber() && t->AsNumber() > 0) {
      tolerance = t->AsNumber();
    }
    m.sequences.emplace_back(name->AsString(), tolerance);
  }
  return m;
}

}  // namespace

engine::Result<std::vector<PoseScore>> ScoreSequence(const std::string& dir, const engine::TargetDatabase& db,
                                                     const engine::PlanarTrackerOptions* trackerOptions,
                                                     const std::vector<NaiveMatcher*>& matchers, double minArea,
                                                     double foundWithin) {
  auto truth = footage::FootageTruth::Read((fs::path(dir) / "truth.json").string());
  if (!truth) return engine::Error{truth.error()};
  std::vector<PoseScore> scores;
  std::unique_ptr<engine::PlanarTracker> tracker;
  // Scores are created in the order the frame loop runs the pipelines, tracker first and then the
  // matchers. The index s relies on this.
  if (trackerOptions) {
    tracker = std::make_unique<engine::PlanarTracker>(db, truth->intrinsics, *trackerOptions);
    scores.emplace_back(truth->name, "tracker", db.Size(), truth->intrinsics.width, minArea, foundWithin);
  }
  for (NaiveMatcher* m : matchers) {
    scores.emplace_back(truth->name, m->Name(), db.Size(), truth->intrinsics.width, minArea, foundWithin);
  }
  cv::VideoCapture video;
  if (truth->frames.empty() && !video.open((fs::path(dir) / truth->video).string(), cv::CAP_FFMPEG)) {
    return engine::Error{dir + ": neither frames nor a readable video"};
  }
  std::vector<TargetReport> reports(db.Size());
  std::vector<const footage::TargetTruth*> byTarget(db.Size());
  cv::Mat bgr, grey;
  for (size_t f = 0; f < truth->truth.size(); ++f) {
    if (!truth->frames.empty()) {
      char file[64];
      std::snprintf(file, sizeof file, truth->frames.c_str(), static_cast<int>(f));
      bgr = cv::imread((fs::path(dir) / file).string(), cv::IMREAD_COLOR);
    } else if (!video.read(bgr)) {
      // Empties the picture when the video ends early, so the check below reports it instead of
      // scoring the previous frame again.
      bgr.release();
    }
    if (bgr.empty()) return engine::Error{dir + ": frame " + std::to_string(f) + " cannot be read"};
    // The true corners and the intrinsics are in pixels of this size; another size would make
    // every error meaningless.
    if (bgr.cols != truth->intrinsics.width || bgr.rows != truth->intrinsics.height) {
      return engine::Error{dir + ": frame " + std::to_string(f) + " is not of the camera's size"};
    }
    // Clears the previous frame's pointers, so a target that has left the scene counts as absent.
    // Truth for names the database does not know is ignored.
    std::fill(byTarget.begin(), byTarget.end(), nullptr);
    for (const auto& t : truth->truth[f].targets) {
      const int id = db.Find(t.name);
      if (id >= 0) byTarget[static_cast<size_t>(id)] = &t;
    }
    size_t s = 0;
    if (tracker) {
      const auto t0 = std::chrono::steady_clock::now();
      cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
      // Time comes from the frame number, not from the clock: at 30 fps frame 45 is at 1.5 s
      // however long processing takes.
      if (auto st = tracker->Process(grey, static_cast<double>(f) / truth->fps); !st) return engine::Error{st.error()};
      // Read before the states are copied out, so that copying is not charged to the tracker.
      const double ms = Ms(t0);
      for (size_t id = 0; id < db.Size(); ++id) {
        const engine::TargetState& state = tracker->State(static_cast<int>(id));
        reports[id] = {state.status, state.corners};
      }
      scores[s++].AddFrame(reports, byTarget, ms);
    }
    for (NaiveMatcher* m : matchers) {
      const auto t0 = std::chrono::steady_clock::now();
      // Converted again for each pipeline inside its timed span, so all of them pay for the same
      // work.
      cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
      m->Process(grey, reports);
      scores[s++].AddFrame(reports, byTarget, Ms(t0));
    }
  }
  return scores;
}

void ScoreTable::Add(const PoseScore& row) {
  std::printf("%s\n", row.Row().c_str());
  std::fflush(stdout);
  // One total per pipeline name, created when that pipeline's first row arrives.
  for (auto& t : totals_) {
    if (t.Pipeline() == row.Pipeline()) return t.Merge(row);
  }
  // Built with no targets, since a total takes in finished figures through Merge and sees no
  // frames itself.
  totals_.emplace_back("all", row.Pipeline(), 0, 1, 0.0);
  totals_.back().Merge(row);
}

void ScoreTable::PrintTotals() const {
  for (const auto& t : totals_) std::printf("%s\n", t.Row().c_str());
}

bool ReportRealSet(const RealSetOptions& options) {
  auto manifest = ReadManifest(options.dir);
  if (!manifest) {
    std::fprintf(stderr, "trackeval: %s\n", manifest.error().c_str());
    return false;
  }
  const std::string dbPath =
      options.database.empty() ? (fs::path(options.dir) / manifest->database).string() : options.database;
  auto db = engine::TargetDatabase::Load(dbPath);
  if (!db) {
    std::fprintf(stderr, "trackeval: %s\n", db.error().c_str());
    return false;
  }
  const auto& sequences = manifest->sequences;
  // An empty optional means not measured yet, which differs from a stored error. The vector has
  // its final size before the threads start, so slots do not move.
  std::vector<std::optional<engine::Result<std::vector<PoseScore>>>> results(sequences.size());
  std::atomic<size_t> next{0};
  std::mutex done;
  std::condition_variable ready;
  // Each worker has its own baselines (their feature extractors keep state).
  auto work = [&] {
    std::vector<std::unique_ptr<NaiveMatcher>> owned;
    std::vector<NaiveMatcher*> matchers;
    if (options.baselines) {
      for (BaselineKind k : {BaselineKind::Sift, BaselineKind::Orb}) {
        owned.push_back(std::make_unique<NaiveMatcher>(*db, k, (fs::path(options.dir) / "targets").string()));
        matchers.push_back(owned.back().get());
      }
    }
    // The atomic increment hands each index to exactly one worker; a worker stops at the first
    // index past the end.
    for (size_t i = next++; i < sequences.size(); i = next++) {
      // A minimum area of 0 lets small targets count too, so visibility decides.
      auto r = ScoreSequence((fs::path(options.dir) / sequences[i].first).string(), *db, &options.tracker, matchers,
                             0.0, sequences[i].second);
      std::lock_guard<std::mutex> lock(done);
      results[i] = std::move(r);
      ready.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < std::max(1, options.jobs); ++w) workers.emplace_back(work);
  std::printf("\nreal pictures (%s, %zu targets)\n%s\n", options.dir.c_str(), db->Size(), PoseScore::Header().c_str());
  std::fflush(stdout);
  ScoreTable table;
  bool ok = true;
  // Rows in the set's order, each as soon as it and those before it are measured.
  for (size_t i = 0; i < sequences.size(); ++i) {
    std::unique_lock<std::mutex> lock(done);
    // The predicate is checked before sleeping, so a result stored earlier is not missed.
    ready.wait(lock, [&] { return results[i].has_value(); });
    const auto& scores = *results[i];
    // The reference stays valid without the lock because a filled slot is not written again.
    // Printing then does not hold up workers that want to store results.
    lock.unlock();
    if (!scores) {
      std::fprintf(stderr, "trackeval: %s\n", scores.error().c_str());
      // A sequence that fails is reported and left out of the totals; the rest still run, and the
      // function returns false at the end.
      ok = false;
      continue;
    }
    for (const PoseScore& s : *scores) table.Add(s);
  }
  // The workers use this function's locals by reference, the database included, so they must end
  // before it returns.
  for (auto& w : workers) w.join();
  table.PrintTotals();
  return ok;
}

}  // namespace trackeval
