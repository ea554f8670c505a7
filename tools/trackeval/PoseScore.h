// Scores what a pipeline reported over a sequence against its ground truth, frame by frame: the
// same rules for the tracker and for the naive baselines, so their rows compare.
//
//   found      entries found: stretches in which a target counts (60 % of it shows, and it covers
//              at least the minimum area) after not counting, found when it is reported within
//              5 px (or the sequence's own tolerance, where its truth is less exact) in at least
//              one of their frames
//   prec@5     counting (frame, target) pairs reported within 5 px (mean corner distance)
//   success    counting pairs reported at all
//   lat15      frames from an entry's first frame at 15 % of the frame's width or more to its
//              first find (negative: found smaller), mean/max
//   shown      reports the app shows (Detected, Tracked) of targets in view; shown@5 the share
//              of them within 5 px: the precision of reported poses
//   wrong>10   of those, more than 10 px off: wrong and confident; worst: the largest error
//   limited    reports marked Limited (the app takes them as lost)
//   false/1k   reports of absent targets (less than 5 % shows) per 1,000 frames
//   ms         the pipeline's time per frame, median and 95th percentile
//
// Plain accumulation; made by trackeval per sequence and pipeline, and merged into totals.
#pragma once

#include <string>
#include <vector>

#include "FootageRenderer.h"
#include "platform/ar/ArTracker.h"
#include "platform/vision/detail/PlanarPose.h"

namespace trackeval {

// A target counts for precision and success where this much of it shows (and it covers the
// sequence's minimum share of the frame); it is absent where less than kAbsentVisible shows.
constexpr double kEvaluableVisible = 0.6;
constexpr double kEvaluableArea = 0.008;
constexpr double kAbsentVisible = 0.05;

struct TargetReport {
  engine::TrackingStatus status = engine::TrackingStatus::NoPose;
  engine::Corners corners{};
};

class PoseScore {
 public:
  PoseScore(std::string sequence, std::string pipeline, size_t targets, int frameWidth, double minArea,
            double foundWithin = 5);

  // One frame: per database target what was reported and its truth (null when it is not in
  // front of the camera), and the time the pipeline took.
  void AddFrame(const std::vector<TargetReport>& reports, const std::vector<const footage::TargetTruth*>& truth,
                double ms);
  // Adds another sequence's figures (for a total); entries in progress are not carried over.
  void Merge(const PoseScore& other);

  static std::string Header();
  std::string Row() const;

  const std::string& Sequence() const { return sequence_; }
  const std::string& Pipeline() const { return pipeline_; }
  int Frames() const { return frames_; }
  int CountingPairs() const { return pairs_; }
  int CountingWithin5() const { return within5_; }
  int CountingReported() const { return reported_; }
  int Limited() const { return limited_; }
  // Entries so far, those still open included.
  int Entries() const;
  int EntriesFound() const;
  int Shown() const { return shown_; }
  int ShownWithin5() const { return shown5_; }
  int WrongAndConfident() const { return wrong10_; }
  int FalseReports() const { return false_; }
  double Worst() const { return worst_; }

 private:
  struct Entry {
    bool open = false;
    bool found = false;
    int frame15 = -1;  // first frame at 15 % of the width or more
    int first = -1;    // first frame reported within 5 px
  };
  void Close(Entry& e);

  std::string sequence_, pipeline_;
  int width_;
  double minArea_, foundWithin_;
  int frames_ = 0;
  int pairs_ = 0, within5_ = 0, reported_ = 0;
  int entries_ = 0, found_ = 0;
  std::vector<int> lat15_;
  int shown_ = 0, shown5_ = 0, wrong10_ = 0, limited_ = 0, false_ = 0;
  double worst_ = 0;
  std::vector<double> ms_;
  std::vector<Entry> open_;
};

double MeanCornerError(const engine::Corners& a, const engine::Corners& b);

}  // namespace trackeval
