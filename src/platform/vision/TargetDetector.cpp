/*
 * Finds printed pictures in a grey camera frame without knowing where they were before. The
 * constructor joins the descriptors of all targets into one index, with two lists that lead from
 * an index row back to its target and keypoint. Detect extracts ORB features, lets their matches
 * vote for targets, and fits a homography by RANSAC for the targets with the most votes. A fit is
 * reported when it has enough inliers and passes SaneQuad. Buffers and votes are members reused
 * from call to call, so one detector serves one call at a time.
 */
#include "platform/vision/detail/TargetDetector.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/detail/TargetBuilder.h"

namespace engine {

namespace {

// A quadrilateral seen from the front: convex, corners in order, every corner in front.
bool SaneQuad(const cv::Matx33d& h, const TargetGeometry& g, double minArea) {
  const Corners pc = PictureCorners(g);
  Corners c;
  for (size_t i = 0; i < 4; ++i) {
    // The sign of w tells which side of the horizon a corner lies on. The test is written as a
    // negation so that a NaN is refused as well.
    const double w = h(2, 0) * pc[i].x + h(2, 1) * pc[i].y + h(2, 2);
    if (!(w > 0)) return false;
    c[i] = ApplyHomography(h, pc[i]);
    if (!std::isfinite(c[i].x) || !std::isfinite(c[i].y)) return false;
  }
  if (!ConvexAsPrinted(c)) return false;
  double area = 0;
  // Shoelace sum: it gives twice the signed area, hence the half and the absolute value below.
  for (size_t i = 0; i < 4; ++i) area += c[i].x * c[(i + 1) % 4].y - c[(i + 1) % 4].x * c[i].y;
  return std::abs(area) * 0.5 >= minArea;
}

}  // namespace

TargetDetector::TargetDetector(const TargetDatabase& db, DetectorOptions options)
    : db_(db),
      options_(options),
      index_(DescriptorIndex::Make(options.index)),
      orb_(MakeOrb(options.features, options.levels)) {
  std::vector<cv::Mat> rows;
  for (size_t t = 0; t < db.Targets().size(); ++t) {
    const TargetEntry& e = db.Targets()[t];
    // A target without descriptors adds no rows but keeps its number, so targets with 3, 0 and 2
    // descriptors give owner_ 0 0 0 2 2 and local_ 0 1 2 0 1.
    if (e.descriptors.rows == 0) continue;
    rows.push_back(e.descriptors);
    for (int k = 0; k < e.descriptors.rows; ++k) {
      owner_.push_back(static_cast<int>(t));
      local_.push_back(k);
    }
  }
  cv::Mat all;
  if (!rows.empty()) cv::vconcat(rows, all);
  index_->Build(all, owner_);
  votes_.assign(db.Size(), 0);
}

TargetDetector::~TargetDetector() = default;

size_t TargetDetector::MemoryBytes() const { return index_->MemoryBytes() + local_.size() * sizeof(int); }

void TargetDetector::Detect(const cv::Mat& grey, const std::vector<uint8_t>& skip, const cv::Mat& mask,
                            std::vector<DetectionCandidate>& out) {
  out.clear();
  lastFeatures_ = 0;
  if (grey.empty() || owner_.empty()) return;
  // The longer side is brought down to maxSide and never enlarged: with a maxSide of 640, a
  // 1280x720 frame is scaled by 0.5 and a 320x240 one stays as it is.
  const double scale = std::min(1.0, static_cast<double>(options_.maxSide) / std::max(grey.cols, grey.rows));
  const cv::Mat* img = &grey;
  const cv::Mat* m = mask.empty() ? nullptr : &mask;
  if (scale < 1) {
    cv::resize(grey, small_, cv::Size(), scale, scale, cv::INTER_AREA);
    img = &small_;
    if (m) {
      // Nearest neighbour keeps the mask's own values; blending would make new ones along its
      // edges.
      cv::resize(mask, smallMask_, small_.size(), 0, 0, cv::INTER_NEAREST);
      m = &smallMask_;
    }
  }
  // As many features per pixel in every frame size.
  const double area = static_cast<double>(img->cols) * img->rows / (640.0 * 480.0);
  // The limits hold for extreme sizes: a 1280x960 picture has area 4 and reaches the upper limit,
  // a 320x240 one has 0.25 and is lifted to half of the option.
  orb_->setMaxFeatures(
      std::clamp(static_cast<int>(options_.features * area), options_.features / 2, 4 * options_.features));
  kps_.clear();
  orb_->detectAndCompute(*img, m ? cv::_InputArray(*m) : cv::_InputArray(cv::noArray()), kps_, desc_);
  lastFeatures_ = static_cast<int>(kps_.size());
  if (kps_.empty()) return;
  index_->Match(desc_, options_.maxDistance, matches_);

  std::fill(votes_.begin(), votes_.end(), 0);
  // Keep the matches that pass the ratio test, grouped by target.
  std::vector<std::pair<int, int>> kept;  // (target, match)
  for (size_t i = 0; i < matches_.size(); ++i) {
    const DescriptorMatch& mt = matches_[i];
    const int t = owner_[static_cast<size_t>(mt.train)];
    if (static_cast<size_t>(t) < skip.size() && skip[static_cast<size_t>(t)]) continue;
    // A match must be clearly better than its rival: with a ratio of 0.8 and a rival at 50, a
    // distance of 39 passes and 41 does not.
    if (mt.distance >= options_.ratio * mt.other) continue;
    ++votes_[static_cast<size_t>(t)];
    kept.emplace_back(t, static_cast<int>(i));
  }
  std::vector<std::pair<int, int>> ranked;  // (votes, target)
  for (size_t t = 0; t < votes_.size(); ++t) {
    if (votes_[t] >= options_.minVotes) ranked.emplace_back(votes_[t], static_cast<int>(t));
  }
  std::sort(ranked.begin(), ranked.end(),
            [](auto a, auto b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  if (static_cast<int>(ranked.size()) > options_.maxCandidates)
    ranked.resize(static_cast<size_t>(options_.maxCandidates));
  // Matches were added in rising order, and the stable sort keeps that within a target. The list
  // is thus ordered as whole pairs, which the binary search below relies on.
  std::stable_sort(kept.begin(), kept.end(), [](auto a, auto b) { return a.first < b.first; });

  const double back = 1 / scale;
  const double minArea = options_.minArea * grey.cols * grey.rows;
  std::vector<cv::Point2f> src, dst;
  std::vector<uint8_t> inliers;
  for (const auto& [votes, t] : ranked) {
    src.clear();
    dst.clear();
    // Match numbers start at 0, so (t, -1) sorts just before the first match of target t.
    auto it = std::lower_bound(kept.begin(), kept.end(), std::make_pair(t, -1));
    const TargetEntry& e = db_.Targets()[static_cast<size_t>(t)];
    for (; it != kept.end() && it->first == t; ++it) {
      const DescriptorMatch& mt = matches_[static_cast<size_t>(it->second)];
      src.push_back(e.keypoints[static_cast<size_t>(local_[static_cast<size_t>(mt.train)])].pt);
      const cv::Point2f p = kps_[static_cast<size_t>(mt.query)].pt;
      // Scaling is done about pixel centres: at half size, pixel 10 covers frame pixels 20 and 21,
      // and (10 + 0.5) * 2 - 0.5 gives 20.5, the middle of the two.
      dst.emplace_back(static_cast<float>((p.x + 0.5) * back - 0.5), static_cast<float>((p.y + 0.5) * back - 0.5));
    }
    // A homography has eight unknowns and each point pair settles two, so four pairs are the
    // least.
    if (src.size() < 4) continue;
    cv::Mat h;
    try {
      h = cv::findHomography(src, dst, cv::RANSAC, options_.ransacPixels, inliers, 500, 0.995);
    } catch (const cv::Exception&) {
      continue;
    }
    if (h.empty()) continue;
    const int count = cv::countNonZero(inliers);
    if (count < options_.minInliers) continue;
    cv::Matx33d hm(h.ptr<double>());
    // A homography is defined only up to a factor, sign included. Making the last element 1 fixes
    // the sign that SaneQuad tests.
    hm *= 1.0 / hm(2, 2);
    if (!SaneQuad(hm, e.geometry, minArea)) continue;
    out.push_back({t, hm, votes, count});
  }
}

}  // namespace engine
