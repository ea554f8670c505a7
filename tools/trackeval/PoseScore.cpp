/*
 * Turns per-frame reports and ground truth into the counters behind one row of the results table.
 * AddFrame classifies each target's report and keeps one open entry per target, which Close books
 * into the totals when the target stops counting. Frames must be added in order, since latencies
 * are differences of frame numbers. Row, Merge and the entry counts close the remaining entries on
 * a copy, so asking for figures midway does not disturb the scoring.
 */
#include "PoseScore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trackeval {

namespace {

// Takes the nearest rank without interpolating: for five values p = 0.95 gives floor(0.95 * 4 +
// 0.5) = 4, the largest, and p = 0.5 gives index 2, the middle one. The vector is passed by value
// because it gets sorted.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(std::min<double>(v.size() - 1, std::floor(p * (v.size() - 1) + 0.5)))];
}

bool Reported(engine::TrackingStatus s) {
  return s == engine::TrackingStatus::Detected || s == engine::TrackingStatus::Tracked ||
         s == engine::TrackingStatus::Limited;
}

bool Confident(engine::TrackingStatus s) {
  return s == engine::TrackingStatus::Detected || s == engine::TrackingStatus::Tracked;
}

// The horizontal extent of the corners, not clipped to the frame: corners from x = 100 to 292 in a
// 1280 pixel frame give 192 / 1280 = 0.15.
double WidthShare(const engine::Corners& c, int width) {
  double x0 = c[0].x, x1 = c[0].x;
  for (const auto& p : c) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
  }
  return (x1 - x0) / width;
}

}  // namespace

// Compares corners by index, so a perfect outline whose corners start one place further round
// still scores a large error. Distances of 2, 4, 6 and 8 average to 5.
double MeanCornerError(const engine::Corners& a, const engine::Corners& b) {
  double e = 0;
  for (size_t c = 0; c < 4; ++c) e += cv::norm(a[c] - b[c]) / 4;
  return e;
}

PoseScore::PoseScore(std::string sequence, std::string pipeline, size_t targets, int frameWidth, double minArea,
                     double foundWithin)
    : sequence_(std::move(sequence)),
      pipeline_(std::move(pipeline)),
      width_(std::max(1, frameWidth)),
      minArea_(minArea),
      foundWithin_(foundWithin),
      open_(targets) {}

// A latency is recorded only for an entry that was found and also reached 15 % of the width. Found
// at frame 12 and wide enough at frame 20 gives -8. An entry that was not open is merely reset.
void PoseScore::Close(Entry& e) {
  if (e.open) {
    ++entries_;
    if (e.found) ++found_;
    if (e.found && e.frame15 >= 0) lat15_.push_back(e.first - e.frame15);
  }
  e = Entry{};
}

void PoseScore::AddFrame(const std::vector<TargetReport>& reports,
                         const std::vector<const footage::TargetTruth*>& truth, double ms) {
  ms_.push_back(ms);
  for (size_t id = 0; id < open_.size(); ++id) {
    const TargetReport& r = id < reports.size() ? reports[id] : TargetReport{};
    const footage::TargetTruth* t = id < truth.size() ? truth[id] : nullptr;
    const bool reported = Reported(r.status);
    const double visible = t ? t->visible : 0.0;
    // The -1 marks that there was nothing to compare. It cannot slip into the tests below, which
    // need a visible share that a missing truth does not have.
    const double error = reported && t ? MeanCornerError(r.corners, t->corners) : -1;
    const bool right = reported && t && error <= 5;
    if (reported && visible < kAbsentVisible) ++false_;
    if (reported && visible >= kAbsentVisible) {
      if (r.status == engine::TrackingStatus::Limited) ++limited_;
      if (Confident(r.status)) {
        ++shown_;
        if (error <= 5) ++shown5_;
        if (error > 10) ++wrong10_;
        worst_ = std::max(worst_, error);
      }
    }
    const bool counts = t && visible >= kEvaluableVisible && t->area >= minArea_;
    if (counts) {
      ++pairs_;
      if (reported) ++reported_;
      if (right) ++within5_;
    }
    Entry& e = open_[id];
    if (!counts) {
      // Leaving the counting state for even one frame ends the entry; the next counting frame
      // starts a new one.
      Close(e);
      continue;
    }
    e.open = true;
    if (e.frame15 < 0 && WidthShare(t->corners, width_) >= 0.15) e.frame15 = frames_;
    // Finding uses the sequence's own tolerance, while the precision counters above keep to 5 px.
    // Only the first find is stored.
    if (reported && t && error <= foundWithin_ && !e.found) {
      e.found = true;
      e.first = frames_;
    }
  }
  // Advanced after the loop so that all targets of a frame see the same number.
  ++frames_;
}

void PoseScore::Merge(const PoseScore& o) {
  PoseScore closed = o;
  for (auto& e : closed.open_) closed.Close(e);
  frames_ += closed.frames_;
  pairs_ += closed.pairs_;
  within5_ += closed.within5_;
  reported_ += closed.reported_;
  entries_ += closed.entries_;
  found_ += closed.found_;
  lat15_.insert(lat15_.end(), closed.lat15_.begin(), closed.lat15_.end());
  shown_ += closed.shown_;
  shown5_ += closed.shown5_;
  wrong10_ += closed.wrong10_;
  limited_ += closed.limited_;
  false_ += closed.false_;
  worst_ = std::max(worst_, closed.worst_);
  // The raw times are kept, so a total's percentiles are taken over all frames and not averaged
  // from rows.
  ms_.insert(ms_.end(), closed.ms_.begin(), closed.ms_.end());
}

int PoseScore::Entries() const {
  PoseScore closed = *this;
  for (auto& e : closed.open_) closed.Close(e);
  return closed.entries_;
}

int PoseScore::EntriesFound() const {
  PoseScore closed = *this;
  for (auto& e : closed.open_) closed.Close(e);
  return closed.found_;
}

std::string PoseScore::Header() {
  char b[256];
  std::snprintf(b, sizeof b, "%-14s %-8s %6s %7s %7s %7s %10s %6s %7s %8s %7s %7s %8s %12s", "sequence", "pipeline",
                "frames", "found", "prec@5", "success", "lat15", "shown", "shown@5", "wrong>10", "worst", "limited",
                "false/1k", "ms p50/95");
  return b;
}

std::string PoseScore::Row() const {
  // Entries still open count as they stand.
  PoseScore closed = *this;
  for (auto& e : closed.open_) closed.Close(e);
  // Shows a dash where there is nothing to divide by, which keeps "no cases" apart from 0.0%.
  auto percent = [](int part, int whole) {
    char b[16] = "-";
    if (whole > 0) std::snprintf(b, sizeof b, "%.1f%%", 100.0 * part / whole);
    return std::string(b);
  };
  char found[24] = "-", lat[24] = "-", worst[16] = "-";
  if (closed.entries_) std::snprintf(found, sizeof found, "%d/%d", closed.found_, closed.entries_);
  if (!closed.lat15_.empty()) {
    double sum = 0;
    int mx = closed.lat15_[0];
    for (int v : closed.lat15_) {
      sum += v;
      mx = std::max(mx, v);
    }
    std::snprintf(lat, sizeof lat, "%.1f/%d", sum / closed.lat15_.size(), mx);
  }
  if (closed.shown_) std::snprintf(worst, sizeof worst, "%.1f", closed.worst_);
  char b[320];
  // The widths must match Header's: the last two numbers and the slash take 5 + 1 + 6 = 12
  // characters, like its time column. Three false reports in 600 frames print as 5.0.
  std::snprintf(b, sizeof b, "%-14s %-8s %6d %7s %7s %7s %10s %6d %7s %8d %7s %7d %8.1f %5.1f/%6.1f", sequence_.c_str(),
                pipeline_.c_str(), closed.frames_, found, percent(closed.within5_, closed.pairs_).c_str(),
                percent(closed.reported_, closed.pairs_).c_str(), lat, closed.shown_,
                percent(closed.shown5_, closed.shown_).c_str(), closed.wrong10_, worst, closed.limited_,
                closed.frames_ ? 1000.0 * closed.false_ / closed.frames_ : 0.0, Percentile(closed.ms_, 0.5),
                Percentile(closed.ms_, 0.95));
  return b;
}

}  // namespace trackeval
