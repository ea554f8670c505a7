/*
 * Follows flat printed pictures from frame to frame as homographies and turns each into a pose and
 * a status. Process takes one grey frame, lets Follow refine the live tracks from a prediction,
 * runs Detect when its schedule allows, and ends with Report writing one state per target. A track
 * exists only while its target is being seen, whereas states_ is indexed by target and outlives
 * the track for a hold time. Follow works from the previous frame's pyramid and the points Adopt
 * stored, so frames must arrive in time order.
 */
#include "platform/vision/detail/PlanarTracker.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace engine {

namespace {

// Shoelace formula, with the absolute value making the winding irrelevant. Corners (0,0), (4,0),
// (4,3), (0,3) sum to 24, so the area is 12.
double QuadArea(const Corners& c) {
  double a = 0;
  for (size_t i = 0; i < 4; ++i) a += c[i].x * c[(i + 1) % 4].y - c[(i + 1) % 4].x * c[i].y;
  return std::abs(a) * 0.5;
}

}  // namespace

// The models, states and both flag lists are sized here once and indexed by the target's number in
// the database, so a target added to the database later would have no slot. Every target starts
// out wanted.
PlanarTracker::PlanarTracker(const TargetDatabase& db, const CameraIntrinsics& intrinsics, PlanarTrackerOptions options)
    : db_(db), intrinsics_(intrinsics), options_(options), detector_(db, options.detector), refiner_(options.refine) {
  models_.reserve(db.Size());
  for (const auto& e : db.Targets()) models_.emplace_back(e);
  states_.resize(db.Size());
  wanted_.assign(db.Size(), 1);
  skip_.assign(db.Size(), 0);
}

PlanarTracker::~PlanarTracker() = default;

// A list shorter than the database leaves the remaining targets unwanted, and surplus entries are
// ignored. An unwanted target loses its track and its state at once, without the hold a lost one
// gets.
void PlanarTracker::SetWanted(const std::vector<uint8_t>& wanted) {
  for (size_t i = 0; i < wanted_.size(); ++i) wanted_[i] = i < wanted.size() ? wanted[i] : 0;
  std::erase_if(tracks_, [&](const Track& t) { return !wanted_[static_cast<size_t>(t.target)]; });
  for (size_t i = 0; i < states_.size(); ++i) {
    if (!wanted_[i]) states_[i] = TargetState{};
  }
}

// The frame counter runs on, which does no harm: with no tracks left, the next frame detects
// whatever its number.
void PlanarTracker::Reset() {
  tracks_.clear();
  for (auto& s : states_) s = TargetState{};
  previous_ = FramePyramid{};
}

size_t PlanarTracker::MemoryBytes() const {
  size_t n = detector_.MemoryBytes();
  for (const auto& m : models_) n += m.MemoryBytes();
  return n;
}

Status PlanarTracker::Process(const cv::Mat& grey, double time) {
  // Both checks come before the counter, the pyramids and the tracks are touched, so a refused
  // frame leaves the tracker as it was.
  if (grey.empty() || grey.type() != CV_8UC1) return Error{"the tracker takes 8-bit grey frames"};
  if (grey.cols != intrinsics_.width || grey.rows != intrinsics_.height) {
    return Error{"a frame of " + std::to_string(grey.cols) + "x" + std::to_string(grey.rows) +
                 " where the camera gives " + std::to_string(intrinsics_.width) + "x" +
                 std::to_string(intrinsics_.height)};
  }
  ++frame_;
  time_ = time;
  stats_ = {};
  // Last frame's pyramid becomes previous_, and Build overwrites the older one. This must happen
  // before Follow, which computes the flow from previous_ to current_.
  current_.Swap(previous_);
  current_.Build(grey);

  // Fresh marks finds of this very frame only; Adopt and Report both read it, so it is cleared
  // before either runs.
  for (auto& t : tracks_) t.fresh = false;
  // Follow; a target that is lost leaves the tracks and holds its last pose a while.
  for (size_t i = 0; i < tracks_.size();) {
    if (Follow(tracks_[i])) {
      ++i;
      continue;
    }
    TargetState& s = states_[static_cast<size_t>(tracks_[i].target)];
    // A target lost while its pose was unreliable has no pose worth holding: it goes out of
    // sight at once (a hold would show again what Limited had taken away, a loss and a find
    // more for the app).
    if (s.status == TrackingStatus::Limited) {
      s = TargetState{};
    } else {
      s.status = TrackingStatus::ExtendedTracked;
    }
    // The next track slides into slot i, so i stays where it is.
    tracks_.erase(tracks_.begin() + static_cast<long>(i));
  }
  const int tracked = static_cast<int>(tracks_.size());
  // With nothing tracked detection runs on each frame; otherwise on frames whose number divides by
  // the interval, so 3 means frames 3, 6, 9. The max below keeps an interval of zero out of the
  // modulo.
  const int every = tracked == 0 ? 1 : tracked < options_.busyTracks ? options_.detectEvery : options_.detectEveryBusy;
  if ((frame_ % static_cast<uint64_t>(std::max(1, every)) == 0 || tracked == 0) && tracked < options_.maxTracked)
    Detect();

  // After Detect, so a new find is reported in the frame that found it.
  for (auto& t : tracks_) Report(t, time);
  for (size_t i = 0; i < states_.size(); ++i) {
    TargetState& s = states_[i];
    // Report has just given each tracked target another status, so only lost ones are still in the
    // hold. The small margin keeps rounding from ending a hold that lasts exactly its full time.
    if (s.status == TrackingStatus::ExtendedTracked && time - s.lastSeen > options_.extendedHold + 1e-9) {
      s = TargetState{};
    }
  }
  stats_.tracked = static_cast<int>(tracks_.size());
  return Status::Ok();
}

// Returns false when the target is lost. The track is changed only through Adopt at the end, so a
// failed attempt leaves it untouched.
bool PlanarTracker::Follow(Track& t) {
  const TargetModel& model = models_[static_cast<size_t>(t.target)];
  // Prediction: constant motion, improved by optical flow of a few points where it holds.
  cv::Matx33d predicted = t.h;
  // h times the inverse of hPrev is the last motion within the frame, applied here once more. If
  // hPrev shifted the picture by 10 pixels and h by 14, the prediction shifts it by 18.
  if (t.hasPrev) predicted = t.h * t.hPrev.inv() * t.h;
  if (!previous_.Empty() && !t.lkPoints.empty()) {
    flowed_.clear();
    cv::calcOpticalFlowPyrLK(previous_.ForFlow(), current_.ForFlow(), t.lkPoints, flowed_, flowStatus_, flowError_,
                             cv::Size(FramePyramid::kLkWindow, FramePyramid::kLkWindow), FramePyramid::kLevels - 1,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.03));
    ref_.clear();
    std::vector<cv::Point2f> moved;
    for (size_t i = 0; i < flowed_.size(); ++i) {
      // Model and frame points are pushed together, so the two lists stay paired when a point is
      // lost.
      if (!flowStatus_[i]) continue;
      ref_.push_back(model.Point(t.lkIds[i]));
      moved.push_back(flowed_[i]);
    }
    // Four pairs would fix a homography; six are asked for, and again six inliers, or the
    // constant-motion prediction stands.
    if (ref_.size() >= 6) {
      std::vector<uint8_t> inl;
      const cv::Mat h = cv::findHomography(ref_, moved, cv::RANSAC, 3.0, inl, 200, 0.99);
      if (!h.empty() && cv::countNonZero(inl) >= 6)
        predicted = cv::Matx33d(h.ptr<double>()) * (1.0 / h.at<double>(2, 2));
    }
  }
  RefineResult r = refiner_.Refine(current_, model, predicted);
  if (!r.ok || r.inliers < options_.lostInliers) return false;
  const Corners c = TransformCorners(r.homography, PictureCorners(model.Geometry()));
  if (!ConvexAsPrinted(c)) return false;
  Adopt(t, r);
  return true;
}

// The old homography must be saved before it is overwritten. For a new find Detect has already set
// h, so hPrev is no real history and Detect clears hasPrev afterwards.
void PlanarTracker::Adopt(Track& t, const RefineResult& r) {
  t.hPrev = t.h;
  t.hasPrev = !t.fresh;
  t.h = r.homography;
  t.inliers = r.inliers;
  // Follow the strongest inliers next frame (the model lists its points strongest first).
  t.lkIds.clear();
  t.lkPoints.clear();
  std::vector<int> in;
  for (size_t i = 0; i < r.inlier.size(); ++i) {
    if (r.inlier[i]) in.push_back(static_cast<int>(i));
  }
  const size_t want = static_cast<size_t>(options_.lkPoints);
  for (size_t k = 0; k < in.size() && t.lkIds.size() < want; ++k) {
    // Every n-th inlier, so the chosen points spread like all of them.
    const size_t i = in.size() <= want ? k : k * in.size() / want;
    if (i >= in.size()) break;
    t.lkIds.push_back(in[i]);
    t.lkPoints.push_back(r.framePoints[static_cast<size_t>(in[i])]);
  }
}

void PlanarTracker::Detect() {
  stats_.detectionRan = true;
  const cv::Mat& grey = current_.Level(0);
  if (mask_.size() != grey.size()) mask_.create(grey.size(), CV_8UC1);
  mask_.setTo(255);
  // Unwanted targets are skipped, and below also those already tracked, so no target gets a second
  // track.
  for (size_t i = 0; i < skip_.size(); ++i) skip_[i] = wanted_[i] ? 0 : 1;
  for (const auto& t : tracks_) {
    skip_[static_cast<size_t>(t.target)] = 1;
    const Corners c = TransformCorners(t.h, PictureCorners(models_[static_cast<size_t>(t.target)].Geometry()));
    std::vector<cv::Point> poly;
    for (const auto& p : c) poly.emplace_back(cvRound(p.x), cvRound(p.y));
    cv::fillConvexPoly(mask_, poly, 0);
    // The thick outline widens the hole by about six pixels, which keeps features on the picture's
    // border out as well.
    cv::polylines(mask_, std::vector<std::vector<cv::Point>>{poly}, true, 0, 12);
  }
  detector_.Detect(grey, skip_, tracks_.empty() ? cv::Mat() : mask_, candidates_);
  stats_.features = detector_.LastFeatures();
  for (const DetectionCandidate& c : candidates_) {
    TargetModel& model = models_[static_cast<size_t>(c.target)];
    // Tracks are born only in this loop, so Follow can use the model without preparing it.
    model.Prepare();
    RefineResult r = refiner_.Refine(current_, model, c.homography);
    if (!r.ok) continue;
    // A start that was far off (the features' homography) is refined once more from close by.
    const Corners before = TransformCorners(c.homography, PictureCorners(model.Geometry()));
    const Corners after = TransformCorners(r.homography, PictureCorners(model.Geometry()));
    double moved = 0;
    // The largest shift of a corner, in pixels, decides whether a second refinement is worth its
    // time.
    for (size_t k = 0; k < 4; ++k) moved = std::max(moved, cv::norm(before[k] - after[k]));
    if (moved > 1.0) r = refiner_.Refine(current_, model, r.homography);
    if (!r.ok || r.inliers < options_.confirmInliers || r.inliers < options_.confirmShare * r.measured ||
        r.ncc < options_.confirmNcc) {
      continue;
    }
    const Corners corners = TransformCorners(r.homography, PictureCorners(model.Geometry()));
    if (!ConvexAsPrinted(corners)) continue;
    Track t;
    t.target = c.target;
    t.h = r.homography;
    Adopt(t, r);
    // Without a real earlier pose the next Follow must not extrapolate a motion.
    t.hasPrev = false;
    t.fresh = true;
    tracks_.push_back(std::move(t));
    ++stats_.detected;
  }
}

void PlanarTracker::Report(Track& t, double time) {
  const TargetModel& model = models_[static_cast<size_t>(t.target)];
  TargetState& s = states_[static_cast<size_t>(t.target)];
  s.homography = t.h;
  s.corners = TransformCorners(t.h, PictureCorners(model.Geometry()));
  s.inliers = t.inliers;
  s.lastSeen = time;
  auto pose = PoseFromCorners(s.corners, model.Geometry(), intrinsics_);
  // The outline and the time of sight are already updated, while an earlier pose stays in the
  // state under the Limited status.
  if (!pose) {
    t.limited = true;
    s.status = TrackingStatus::Limited;
    return;
  }
  s.pose = *pose;
  s.hasPose = true;
  // As a share of the frame: a quad of 320x240 in a 1280x720 frame gives 76800 / 921600, about
  // 0.083.
  const double area = QuadArea(s.corners) / (static_cast<double>(intrinsics_.width) * intrinsics_.height);
  const double obliquity = ViewObliquity(s.pose);
  // If the limits were 10 inliers to enter and 15 to leave, a track with 12 would keep the status
  // it had, so it does not flicker between the two.
  const bool unreliable =
      area < options_.limitedArea || obliquity > options_.limitedObliquity || t.inliers < options_.limitedInliers;
  const bool reliable =
      area >= options_.trackedArea && obliquity <= options_.trackedObliquity && t.inliers >= options_.trackedInliers;
  // Entered below one set of thresholds, left above another; a new find must be reliable.
  t.limited = t.fresh || t.limited ? !reliable : unreliable;
  if (t.limited) {
    s.status = TrackingStatus::Limited;
  } else {
    s.status = t.fresh ? TrackingStatus::Detected : TrackingStatus::Tracked;
  }
}

}  // namespace engine
