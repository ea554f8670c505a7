// The evaluation on the real-picture set (tools/realset) and the baselines' rows: each sequence's
// frames are read once and given to every pipeline (the tracker, and with the baselines the
// naive ORB and SIFT matchers), each scored by PoseScore against the truth; one row per
// sequence and pipeline, then a total per pipeline.
//
// The real set names its database in realset.json; a sequence there is one condition (a size
// bucket, blur, exposure, white balance, low light, occlusion, no target, a real pair). Every
// size counts in it (the size buckets are what it measures); the generated set keeps its
// minimum area. Called by trackeval's main.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Baselines.h"
#include "PoseScore.h"
#include "platform/base/Result.h"
#include "platform/vision/detail/PlanarTracker.h"
#include "platform/vision/detail/TargetDatabase.h"

namespace trackeval {

// Scores the sequence in `dir` (truth.json and its frames) for the tracker (when `tracker` is
// given) and for each matcher, in that order; an entry is found within `foundWithin` pixels.
engine::Result<std::vector<PoseScore>> ScoreSequence(const std::string& dir, const engine::TargetDatabase& db,
                                                     const engine::PlanarTrackerOptions* tracker,
                                                     const std::vector<NaiveMatcher*>& matchers, double minArea,
                                                     double foundWithin = 5);

// Prints rows as they come and keeps a total per pipeline.
class ScoreTable {
 public:
  void Add(const PoseScore& row);
  void PrintTotals() const;

 private:
  std::vector<PoseScore> totals_;
};

struct RealSetOptions {
  std::string dir;       // what `realset render` wrote
  std::string database;  // another database than the set's own (more targets), or ""
  bool baselines = false;
  int jobs = 1;  // sequences measured at once (each on one thread: the times then share the machine)
  engine::PlanarTrackerOptions tracker;
};

// Prints the real set's table; false when it cannot be read or a sequence fails.
bool ReportRealSet(const RealSetOptions& options);

}  // namespace trackeval
