// Puts a target's homography exactly onto the camera frame: every point of the target's model is
// aligned, by inverse-compositional Lucas-Kanade on zero-mean, unit-variance patches, between its
// template in the reference picture and the frame as the predicted homography maps it; the
// homography is then re-estimated from the aligned points (RANSAC). The templates come from the
// reference, never from earlier frames, so repeated refinement does not drift; normalising each
// patch makes it indifferent to exposure and contrast. The reference and frame resolutions are
// chosen so that a template pixel is about a frame pixel.
//
// Used at detection (verification and sub-pixel placement) and on every tracked frame (drift
// correction). Stateless apart from its scratch buffers; owned by the PlanarTracker.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "platform/vision/detail/FramePyramid.h"
#include "platform/vision/detail/TargetModel.h"

namespace engine {

struct RefineOptions {
  int iterations = 10;
  double minNcc = 0.7;      // a point counts when its patch correlates at least this well
  double ransacPixels = 2;  // in frame pixels
  int minInliers = 8;
};

struct RefineResult {
  bool ok = false;
  cv::Matx33d homography;  // picture pixels to frame pixels
  int measured = 0;        // points whose patch lay inside the frame
  int aligned = 0;         // of those, points that aligned (well correlated) somewhere
  int inliers = 0;         // points that aligned and agree with the homography
  double ncc = 0;          // mean correlation of the inliers
  double residual = 0;     // RMS distance of the inliers from the homography (frame pixels)
  // Per model point: its aligned frame position (level 0), and whether it is an inlier.
  std::vector<cv::Point2f> framePoints;
  std::vector<uint8_t> inlier;
};

class TemplateRefiner {
 public:
  explicit TemplateRefiner(RefineOptions options = {}) : options_(options) {}
  // `coarser` levels up from where a template pixel is about a frame pixel: for a start that
  // may be several pixels off (a detection's), at half the precision per level.
  RefineResult Refine(const FramePyramid& frame, const TargetModel& model, const cv::Matx33d& predicted,
                      int coarser = 0);
  const RefineOptions& Options() const { return options_; }

 private:
  RefineOptions options_;
  std::vector<cv::Point2f> ref_, aligned_;
  std::vector<int> which_;
  std::vector<double> ncc_;
};

}  // namespace engine
