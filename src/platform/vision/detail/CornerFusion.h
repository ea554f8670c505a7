// The print's four corners in a frame as a Gaussian estimate (the eight coordinates and their
// covariance), and its update by a frame's aligned points: the most probable corners given what
// the camera's motion predicts and what the points measure. Where the points pin the corners
// down (the whole print in view, sharp) the points decide; where they do not (a sliver of the
// print at the edge of view, a blurred print whose few aligned points lie in one part of it) the
// prediction keeps what the points leave open, and the covariance says how far the corners can
// be trusted, which is what decides Limited.
//
// Free functions over plain values; the PlanarTracker keeps one estimate per track.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "platform/vision/detail/PlanarPose.h"

namespace engine {

using CornerCovariance = cv::Matx<double, 8, 8>;

struct CornerEstimate {
  Corners corners{};
  CornerCovariance covariance = CornerCovariance::eye();  // pixels squared
  // The RMS error of the corners the covariance gives (pixels).
  double Error() const;
  cv::Matx33d Homography(const TargetGeometry& g) const;
};

// The corners of `g`'s picture that fit `frame[i]` (frame pixels) of `picture[i]` (picture
// pixels) for the pairs with `use[i]` (`picture` holds use.size() points), each measured with an error of `sigma`
// pixels on either axis, given `prior` (whose covariance may be as wide as no prior at all); the search starts at
// `start`. Fails (ok false) when the points and the prior do not determine the corners.
struct CornerUpdate {
  bool ok = false;
  CornerEstimate estimate;
};
CornerUpdate FuseCorners(const TargetGeometry& g, const CornerEstimate& prior, const Corners& start,
                         const cv::Point2f* picture, const std::vector<cv::Point2f>& frame,
                         const std::vector<uint8_t>& use, double sigma);

}  // namespace engine
