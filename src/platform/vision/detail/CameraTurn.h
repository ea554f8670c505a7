// The motion of the picture between two frames of a camera that turns in place and zooms a
// little (a hand-held camera's motion between two frames, where its steps are small beside the
// distance to what it sees): K Z R K^-1, a rotation R about the camera's centre and a scale Z
// about the principal point, four numbers in all, whatever the scene.
//
// Where only a part of a print shows (at the edge of view, or where most of it aligns badly,
// blurred) its points pin an eight-number homography down only near themselves and its corners
// wander; four numbers they pin down, and the print's corners follow the camera. The
// PlanarTracker fits this to a print's aligned points when their own homography cannot place
// the corners. Free functions over plain values.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "platform/base/CameraIntrinsics.h"
#include "platform/vision/detail/PlanarPose.h"

namespace engine {

struct CameraTurn {
  bool ok = false;
  cv::Matx33d motion = cv::Matx33d::eye();  // frame pixels before to frame pixels after
  int inliers = 0;                          // pairs within the fit's threshold
  double residual = 0;                      // RMS distance of the inliers from the fit (pixels)
  // The RMS error of the corners carried by the fit, from the inliers' scatter (pixels).
  double cornerError = 0;
  std::vector<uint8_t> inlier;  // per pair
};

// Fits the turn that carries `before[i]` to `after[i]` (frame pixels, ideal pinhole) to the
// pairs with `use[i]`, then again to every pair it brings within `threshold` pixels; `corners`
// (frame pixels, before) are what its corner error is of.
CameraTurn FitCameraTurn(const CameraIntrinsics& k, const std::vector<cv::Point2d>& before,
                         const std::vector<cv::Point2d>& after, const std::vector<uint8_t>& use, double threshold,
                         const Corners& corners);

}  // namespace engine
