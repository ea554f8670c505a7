// The light a rolling-shutter camera integrates over one frame, with the ground truth of what
// it saw. A scene is a function of time: a far background (a real video's frame on a plane),
// prints at their poses relative to the camera, and covers (textured shapes in front). The
// frame is drawn at enough instants that nothing moves more than about a pixel between two;
// each row averages the instants inside its own exposure, rows starting one after the other
// over the read-out time. So motion blurs along the real motion (turns included) and fast
// motion shears the picture as a phone's sensor does.
//
// The truth of a named print: each corner where it was at the middle of its own row's
// exposure (the best a homography can do on a sheared picture), the pose at the middle of the
// frame's exposure, how much of it shows and how much of the frame it covers. Pictures are
// linear light (CameraModel develops the result). Made by the real-picture generator and its
// test; Expose is const and may run on several threads at once.
#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "FootageRenderer.h"
#include "platform/base/CameraIntrinsics.h"
#include "platform/vision/detail/PlanarPose.h"

namespace realset {

// A picture as linear light with its mip levels (pyrDown: level l pixel x lies at 2^l x).
class LinearPicture {
 public:
  LinearPicture() = default;
  explicit LinearPicture(const cv::Mat& bgr8, bool mips = true);
  int Width() const { return levels_.empty() ? 0 : levels_[0].cols; }
  int Height() const { return levels_.empty() ? 0 : levels_[0].rows; }
  int Levels() const { return static_cast<int>(levels_.size()); }
  const cv::Mat& Level(int l) const { return levels_[static_cast<size_t>(l)]; }
  const cv::Mat& Coverage(int l) const { return ones_[static_cast<size_t>(l)]; }  // 1 everywhere, CV_32F

 private:
  std::vector<cv::Mat> levels_;
  std::vector<cv::Mat> ones_;
};

struct Print {
  std::string name;  // the tracker name; empty for a picture that is no target
  const LinearPicture* picture = nullptr;
  double printedWidth = 250;
  engine::TargetPose pose;  // relative to the camera (PlanarPose.h)
  // Light falling on the print, from its left edge to its right (a shadow, a lamp at one side).
  double lightLeft = 1, lightRight = 1;
};

struct Cover {
  std::vector<cv::Point2d> polygon;  // frame pixels
  const LinearPicture* texture = nullptr;
  cv::Matx33d textureToFrame = cv::Matx33d::eye();
  cv::Vec3f tint{1, 1, 1};
};

struct Moment {
  const LinearPicture* background = nullptr;
  cv::Matx33d backgroundToFrame = cv::Matx33d::eye();
  std::vector<Print> prints;  // far to near
  std::vector<Cover> covers;
};

using Scene = std::function<Moment(double time)>;

struct Exposure {
  double start = 0;        // the first row starts integrating
  double shutter = 0.008;  // each row integrates this long
  double readout = 0.025;  // the last row starts this much after the first
};

struct Exposed {
  cv::Mat light;  // CV_32FC3
  std::vector<footage::TargetTruth> truth;
  int instants = 0;  // how many instants were drawn
};

class ShutterRenderer {
 public:
  explicit ShutterRenderer(engine::CameraIntrinsics k) : k_(k) {}

  Exposed Expose(const Scene& scene, const Exposure& exposure) const;
  // One instant, rows [y0, y1) of the frame, into `out` (CV_32FC3, y1 - y0 rows).
  void Draw(const Moment& m, int y0, int y1, cv::Mat& out) const;
  const engine::CameraIntrinsics& Intrinsics() const { return k_; }

 private:
  engine::CameraIntrinsics k_;
};

// The corners of a print of this picture at this pose, in frame pixels.
engine::Corners PrintCorners(const Print& p, const engine::CameraIntrinsics& k);

}  // namespace realset
