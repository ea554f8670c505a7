// Renders what a camera sees of printed targets: each target picture drawn at its pose through
// the camera's intrinsics over a background plane, then occluders, motion blur, exposure and
// sensor noise, with the ground truth of every target (its corners in pixels, its pose, how much
// of it shows). The footage generator, the evaluation tool, the tests and the benchmarks share it.
//
// Poses are camera-relative in the app's world (PlanarPose.h): the camera sits at the origin.
// Supersampling (2 by default) keeps edges smooth; pictures are taken from a mip level that
// matches their size on screen, so small prints do not alias. Made and owned by its caller.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/base/CameraIntrinsics.h"
#include "platform/vision/detail/PlanarPose.h"

namespace footage {

// A picture with its mip levels, made once and drawn many times.
class Picture {
 public:
  Picture() = default;
  explicit Picture(cv::Mat bgr);
  const cv::Mat& Level(int level) const { return levels_[static_cast<size_t>(level)]; }
  int Levels() const { return static_cast<int>(levels_.size()); }
  int Width() const { return levels_.empty() ? 0 : levels_[0].cols; }
  int Height() const { return levels_.empty() ? 0 : levels_[0].rows; }

 private:
  std::vector<cv::Mat> levels_;
};

struct PlacedPicture {
  std::string name;  // the tracker name; empty for scenery that is no target
  const Picture* picture = nullptr;
  double printedWidth = 250;
  engine::TargetPose pose;
};

struct Occluder {
  std::vector<cv::Point2d> polygon;  // in camera pixels
  cv::Scalar colour{60, 80, 110};
};

struct Effects {
  double blurLength = 0;  // pixels of linear motion blur
  double blurAngle = 0;   // degrees, 0 = along x
  double gain = 1;        // exposure: value * gain + bias
  double bias = 0;
  double noise = 0;  // standard deviation of the sensor noise, grey levels
  uint64_t noiseSeed = 0;
};

struct TargetTruth {
  std::string name;
  engine::Corners corners;  // camera pixels
  engine::TargetPose pose;
  double visible = 0;  // share of the print that shows: inside the picture and not covered
  double area = 0;     // the whole print's area against the picture's (over 1 when it reaches past)
};

struct Frame {
  cv::Mat bgr;
  std::vector<TargetTruth> truth;  // targets (named pictures) in front of the camera
};

class FootageRenderer {
 public:
  explicit FootageRenderer(engine::CameraIntrinsics intrinsics, int supersample = 2);

  // Draws the pictures in the order given: the caller lists them far to near.
  Frame Render(const std::vector<PlacedPicture>& pictures, const std::vector<Occluder>& occluders,
               const Effects& effects) const;
  const engine::CameraIntrinsics& Intrinsics() const { return intrinsics_; }

 private:
  engine::CameraIntrinsics intrinsics_;
  engine::CameraIntrinsics big_;
  int ss_;
};

// A busy picture of things that are no target (shapes, strokes, text-like marks, gradients),
// different for every seed.
cv::Mat MakeClutter(int width, int height, uint64_t seed);
// A target picture in the style of the demo city's, different for every seed (benchmarks' extra
// targets).
cv::Mat MakeTargetPicture(uint64_t seed, int width = 640, int height = 480);

}  // namespace footage
