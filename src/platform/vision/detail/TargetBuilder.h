// Makes a target database entry from a reference picture: ORB features taken from the picture at
// several scales (so that a target far from the camera still matches) and from views of it seen
// at a slant (the picture squeezed across a few directions, as ASIFT simulates tilts: ORB alone
// does not match a print tilted by 60 degrees), all kept in the picture's own pixels. The frame
// side of the detector extracts with the same ORB settings (MakeOrb).
//
// Not the trackability rating (Trackability.h) and not the file format (TargetDatabase.h).
// Free functions; kqtarget, the tests and the benchmarks call them.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/vision/detail/TargetDatabase.h"

namespace engine {

struct TargetBuildOptions {
  // Scales of the picture at which features are taken; 1 is the picture itself.
  std::vector<double> scales = {1.0, 0.75, 0.56, 0.42, 0.32, 0.24};
  // Features at scale 1; a smaller scale takes proportionally fewer (never fewer than 60).
  int features = 400;
  // Slanted views: squeezed by 1 / `tilt` (1.8: seen about 56 degrees off the normal) across
  // `tiltDirections` evenly spread directions, at `tiltScales`, `tiltFeatures` at scale 1.
  double tilt = 1.8;
  int tiltDirections = 4;
  std::vector<double> tiltScales = {1.0, 0.6};
  int tiltFeatures = 150;
};

// The ORB extractor both sides use: FAST threshold 20, Harris ranking, 31-pixel patches.
cv::Ptr<cv::ORB> MakeOrb(int features, int levels, float scaleFactor = 1.2f);

// The grey picture of any 8-bit picture (grey, BGR or BGRA).
cv::Mat ToGrey(const cv::Mat& picture);

Result<TargetEntry> BuildTarget(std::string name, const cv::Mat& picture, double printedWidth,
                                const TargetBuildOptions& options = {});

}  // namespace engine
