/*
 * Finds each known target in a single grey frame by matching local features, with nothing carried
 * from one frame to the next. The constructor extracts every target's features once and builds a
 * matcher per target; Process extracts the frame's features, matches them against each target in
 * turn and projects the target's corners through the fitted homography. References and reports
 * share the database's order, so an index means the same target in both.
 */
#include "Baselines.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgcodecs.hpp>

namespace trackeval {

namespace {

constexpr double kRatio = 0.75;
constexpr double kRansacPixels = 5;
constexpr int kMinInliers = 12;

// Convex and in the picture's own turning order (not mirrored).
bool Sane(const engine::Corners& c) {
  // The cross product of each two successive edges must be positive: (0,0), (10,0), (10,10) gives
  // 10 * 10 - 0 * 0 = 100. A mirrored or dented shape gives a negative value somewhere, three
  // corners on a line give zero, and both are refused.
  for (size_t i = 0; i < 4; ++i) {
    const cv::Point2d a = c[i], b = c[(i + 1) % 4], d = c[(i + 2) % 4];
    if ((b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x) <= 0) return false;
  }
  return true;
}

}  // namespace

struct NaiveMatcher::Reference {
  engine::TargetGeometry geometry;
  std::vector<cv::KeyPoint> keypoints;
  cv::Ptr<cv::DescriptorMatcher> matcher;
};

NaiveMatcher::NaiveMatcher(const engine::TargetDatabase& db, BaselineKind kind, const std::string& pictures)
    : db_(db), kind_(kind) {
  cv::Ptr<cv::Feature2D> referenceFeatures;
  if (kind == BaselineKind::Orb) {
    frameFeatures_ = cv::ORB::create(1000);
    referenceFeatures = cv::ORB::create(1000);
  } else {
    frameFeatures_ = cv::SIFT::create();
    referenceFeatures = cv::SIFT::create(3000);
  }
  for (const auto& t : db.Targets()) {
    auto r = std::make_unique<Reference>();
    r->geometry = t.geometry;
    cv::Mat descriptors;
    const cv::Mat picture = cv::imread(pictures + "/" + t.name + ".png", cv::IMREAD_GRAYSCALE);
    if (!picture.empty()) referenceFeatures->detectAndCompute(picture, cv::noArray(), r->keypoints, descriptors);
    if (kind == BaselineKind::Orb) {
      r->matcher = cv::makePtr<cv::BFMatcher>(cv::NORM_HAMMING);
    } else {
      r->matcher = cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(4),
                                                      cv::makePtr<cv::flann::SearchParams>(32));
    }
    if (!descriptors.empty()) {
      r->matcher->add(std::vector<cv::Mat>{descriptors});
      r->matcher->train();
    }
    // Added even when the picture is missing or has no features; skipping it would shift the index
    // of every later target.
    references_.push_back(std::move(r));
  }
}

// Defined here because destroying the unique_ptrs needs the complete Reference type, which the
// header only declares.
NaiveMatcher::~NaiveMatcher() = default;

void NaiveMatcher::Process(const cv::Mat& grey, std::vector<TargetReport>& out) {
  out.assign(db_.Size(), TargetReport{});
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  frameFeatures_->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
  if (descriptors.rows < 2) return;
  std::vector<std::vector<cv::DMatch>> knn;
  std::vector<cv::Point2f> from, to;
  std::vector<uint8_t> inliers;
  for (size_t id = 0; id < references_.size(); ++id) {
    Reference& r = *references_[id];
    // The ratio test needs a best and a second-best neighbour, so a target with fewer than two
    // features cannot be judged.
    if (r.keypoints.size() < 2) continue;
    knn.clear();
    r.matcher->knnMatch(descriptors, knn, 2);
    from.clear();
    to.clear();
    for (const auto& m : knn) {
      // With a second-best distance of 100, a best of 60 passes and one of 80 does not.
      if (m.size() < 2 || m[0].distance >= kRatio * m[1].distance) continue;
      from.push_back(r.keypoints[static_cast<size_t>(m[0].trainIdx)].pt);
      to.push_back(keypoints[static_cast<size_t>(m[0].queryIdx)].pt);
    }
    if (static_cast<int>(from.size()) < kMinInliers) continue;
    // Maps reference picture to frame, so the keypoints' picture and the database geometry
    // projected below must use the same coordinates.
    const cv::Mat h = cv::findHomography(from, to, cv::RANSAC, kRansacPixels, inliers, 2000, 0.995);
    if (h.empty() || cv::countNonZero(inliers) < kMinInliers) continue;
    const engine::Corners c =
        engine::TransformCorners(cv::Matx33d(h.ptr<double>()), engine::PictureCorners(r.geometry));
    if (!Sane(c)) continue;
    out[id].status = engine::TrackingStatus::Detected;
    out[id].corners = c;
  }
}

}  // namespace trackeval
