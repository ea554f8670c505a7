// Makes a target database entry from a reference picture: ORB features taken from the picture at
// several scales down to a few dozen pixels across (so that a target far from the camera still
// matches) and from views of it seen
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

// Changes whenever the entries BuildTarget makes of the same picture change (other features, a
// model made otherwise): what was built and kept before (a city's spots) is then built again.
inline constexpr int kTargetBuilderRevision = 2;

struct TargetBuildOptions {
  // Features are taken from the picture itself and from it scaled by `scaleStep`, again and
  // again, down to `smallestWidth` pixels across: a print seen that small (a tenth of a
  // 640-pixel frame) matches features taken at its own size, which ORB's frame pyramid (only
  // ever smaller than the frame) cannot make of the picture's larger ones.
  double scaleStep = 0.75;
  int smallestWidth = 64;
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
