// The camera-image tracker's pipeline, frame by frame, over a target database:
//   - every tracked target is followed from the previous frame by pyramidal Lucas-Kanade on a
//     few of its points (a prediction), then put exactly onto the frame against its reference
//     templates (TemplateRefiner: drift correction); it is lost when too few points agree;
//   - detection of the targets not tracked runs on a fixed schedule (every frame while nothing
//     is tracked, then every second or third frame), masked off where tracked targets lie; a
//     candidate counts only once the refiner confirms it against the reference;
//   - statuses: Detected in the frame a target is found, Tracked while followed, Limited while
//     followed but unreliable (too small, too oblique, too few points; entered and left at
//     thresholds apart, so a pose near one does not flip the status), ExtendedTracked for a
//     hold after it is lost (last pose kept), then NoPose; lost while Limited, NoPose at once;
//   - the pose of every found target, from its four corners and the camera's intrinsics.
//
// Deterministic: the same frames give the same results (no wall clock, fixed seeds). Knows
// nothing of the engine: the VisionArTracker, the evaluation tool, tests and benchmarks drive
// it. Single-threaded; made and owned by one of those, over a database that outlives it.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/ar/ArTracker.h"
#include "platform/base/CameraIntrinsics.h"
#include "platform/base/Result.h"
#include "platform/vision/detail/CornerFusion.h"
#include "platform/vision/detail/FramePyramid.h"
#include "platform/vision/detail/PlanarPose.h"
#include "platform/vision/detail/TargetDatabase.h"
#include "platform/vision/detail/TargetDetector.h"
#include "platform/vision/detail/TargetModel.h"
#include "platform/vision/detail/TemplateRefiner.h"

namespace engine {

struct PlanarTrackerOptions {
  DetectorOptions detector;
  RefineOptions refine;
  double extendedHold = 0.5;  // seconds a lost target keeps its last pose as ExtendedTracked
  int lkPoints = 16;          // points followed by optical flow per target
  // Detection of more targets runs every frame while none is tracked, every `detectEvery`
  // frames while some are, and every `detectEveryBusy` frames from `busyTracks` on.
  int detectEvery = 3;
  int detectEveryBusy = 4;
  int busyTracks = 4;
  // No detection while this many targets are tracked (the frame budget is theirs).
  int maxTracked = 32;
  // A detection counts when this share of its measured points aligns with the reference.
  double confirmShare = 0.25;
  int confirmInliers = 12;
  double confirmNcc = 0.8;
  // Limited, with hysteresis: a Tracked target becomes Limited when its print covers less than
  // `limitedArea` of the frame, is seen more obliquely than `limitedObliquity` degrees, rests
  // on fewer than `limitedInliers` points, aligns fewer than `limitedShare` of the points it
  // measures with a mean correlation below `limitedNcc` (blurred), or its corners are more
  // uncertain than `limitedCornerError` pixels (CornerEstimate::Error), or its points go astray
  // (below); it is Tracked again only
  // once it covers `trackedArea`, is seen within `trackedObliquity`, rests on `trackedInliers`
  // points, aligns `trackedShare` of them or correlates `trackedNcc`, its corners are within
  // `trackedCornerError` and have settled (below); a target is Detected only when it meets these. So a print at the
  // edge of view, whose points come and go by one or two, does not make its plane blink.
  double limitedArea = 0.015;
  double limitedObliquity = 72;
  int limitedInliers = 10;
  double limitedShare = 0.3;
  double limitedNcc = 0.85;
  double limitedCornerError = 3;
  // ... or more than this share of its aligned points (and at least `astrayPoints`) aligned away
  // from its pose (no more than `trackedAstray` to be Tracked again)
  double limitedAstray = 0.3;
  double trackedAstray = 0.2;
  int astrayPoints = 5;
  double trackedArea = 0.018;
  double trackedObliquity = 68;
  int trackedInliers = 14;
  double trackedShare = 0.35;
  double trackedNcc = 0.87;
  double trackedCornerError = 2.5;
  // ... and once its corners lie no further than this (pixels, mean over the corners) beyond
  // twice their own uncertainty from where the frame's points alone put them: a pose still
  // settling onto its print (its last corners holding it off) is not Tracked yet.
  double trackedSettle = 2;
  int lostInliers = 8;  // fewer aligned points than this and the target is lost
  // A Limited target is looked for by detection too; found more than this far from its track
  // (pixels, mean over the corners), the find replaces the track.
  double refindApart = 3;
  // How far a print's corners may move in a frame beyond what the camera's turn predicts
  // (pixels, either axis): the prediction's weight against the points' (CornerFusion.h).
  double cornerDrift = 1.0;
};

struct TargetState {
  TrackingStatus status = TrackingStatus::NoPose;
  bool hasPose = false;  // a pose is reported (every status but NoPose)
  TargetPose pose;
  cv::Matx33d homography = cv::Matx33d::eye();  // picture pixels to frame pixels
  Corners corners{};                            // the print's corners in the frame
  int inliers = 0;
  // The alignment's own measure of the pose: points measured (RefineResult), their mean
  // correlation, their scatter about the homography (pixels) and how far the corners can be
  // trusted (CornerEstimate::Error, pixels).
  int measured = 0;
  int aligned = 0;
  double ncc = 0;
  double residual = 0;
  double cornerError = 0;
  double lastSeen = 0;  // time of the last frame the target was followed in
};

struct TrackerFrameStats {
  bool detectionRan = false;
  int tracked = 0;
  int detected = 0;  // new targets this frame
  int features = 0;
};

class PlanarTracker {
 public:
  PlanarTracker(const TargetDatabase& db, const CameraIntrinsics& intrinsics, PlanarTrackerOptions options = {});
  ~PlanarTracker();

  // One camera frame (8-bit grey, of the intrinsics' size) taken at `time` seconds. A frame of
  // another size is an error and changes nothing.
  Status Process(const cv::Mat& grey, double time);

  size_t TargetCount() const { return states_.size(); }
  const TargetState& State(int target) const { return states_[static_cast<size_t>(target)]; }
  const TargetDatabase& Database() const { return db_; }
  const CameraIntrinsics& Intrinsics() const { return intrinsics_; }
  const TrackerFrameStats& LastFrame() const { return stats_; }
  int TrackedCount() const { return static_cast<int>(tracks_.size()); }

  // The targets to look for (one flag per database entry); all by default. A target no longer
  // wanted is dropped at once and reads NoPose.
  void SetWanted(const std::vector<uint8_t>& wanted);
  // Forgets every track (the object tracker was switched off): every target reads NoPose.
  void Reset();
  size_t MemoryBytes() const;

 private:
  struct Track {
    int target = -1;
    cv::Matx33d h, hPrev;
    bool hasPrev = false;
    std::vector<int> lkIds;
    std::vector<cv::Point2f> lkPoints;
    int inliers = 0;
    int measured = 0, aligned = 0;
    double ncc = 0, residual = 0, cornerError = 0;
    CornerEstimate estimate;
    bool settling = false;  // the corners are held off where the frame's points put them
    bool fresh = true;
    bool limited = false;
  };
  bool Follow(Track& t);
  void Detect();
  void Adopt(Track& t, const RefineResult& r, const CornerEstimate& estimate);
  void Report(Track& t, double time);

  const TargetDatabase& db_;
  CameraIntrinsics intrinsics_;
  PlanarTrackerOptions options_;
  TargetDetector detector_;
  TemplateRefiner refiner_;
  std::vector<TargetModel> models_;
  std::vector<TargetState> states_;
  std::vector<uint8_t> wanted_;
  std::vector<Track> tracks_;
  FramePyramid current_, previous_;
  cv::Mat mask_;
  std::vector<uint8_t> skip_;
  std::vector<DetectionCandidate> candidates_;
  std::vector<cv::Point2f> flowed_, ref_;
  std::vector<uint8_t> flowStatus_;
  std::vector<float> flowError_;
  TrackerFrameStats stats_;
  uint64_t frame_ = 0;
  double time_ = 0;
};

}  // namespace engine
