// The intrinsics of a camera picture: focal lengths and principal point in pixels, the picture's
// size and the lens distortion, as a calibration finds them; and how that picture maps onto the
// screen, so that the app's Camera component projects exactly where the picture shows a point.
//
// Pixel coordinates follow the vision convention: origin at the top left, x right, y down, the
// centre of pixel (i, j) at (i, j), so a picture of width w spans [-0.5, w - 0.5] and a centred
// principal point is ((w - 1) / 2, (h - 1) / 2). A point (X, Y, Z) in the camera's frame (x
// right, y DOWN, z forward) lands at (cx + fx X / Z, cy + fy Y / Z) before distortion.
//
// On the screen the picture is scaled uniformly to cover it (scale max(W / w, H / h)), centred,
// the excess cropped equally on both sides; see ScreenProjection. The distortion is not part of
// that mapping: the tracker undistorts what it measures, the picture is shown as taken.
//
// Plain value; made from a field of view or read from a calibration file (docs/tracker.md).
#pragma once

#include <array>
#include <string>

#include "platform/base/Result.h"
#include "platform/base/Value.h"
#include "platform/base/Vector.h"

namespace engine {

// A pinhole projection in screen pixels, origin at the bottom left: a point (x, y, z) in the
// engine's camera frame (x right, y UP, z forward) lands at (cx + fx x / z, cy + fy y / z).
struct ScreenProjection {
  double fx = 0;
  double fy = 0;
  double cx = 0;
  double cy = 0;
};

struct CameraIntrinsics {
  double fx = 0;
  double fy = 0;
  double cx = 0;
  double cy = 0;
  int width = 0;
  int height = 0;
  // k1, k2, p1, p2, k3; all zero for an ideal pinhole.
  std::array<double, 5> distortion{};

  // A centred pinhole with square pixels whose vertical field of view is `degrees`.
  static CameraIntrinsics FromFieldOfView(double verticalDegrees, int width, int height);

  bool IsValid() const;
  // Whether this can be a real camera's, and why not: the principal point inside the picture,
  // a field of view from kMinFieldOfView to kMaxFieldOfView degrees on both axes, a distortion
  // that, out to the picture's nearer edges, scales no distance more than kMaxRadialScale times
  // either way and never folds the picture over itself, and whose tangential terms stay within
  // kMaxTangential. Every
  // calibration file read is checked so (FromValue): a camera that is none would let the
  // tracker find nothing, without a word.
  static constexpr double kMinFieldOfView = 1;
  static constexpr double kMaxFieldOfView = 170;
  static constexpr double kMaxRadialScale = 4;
  static constexpr double kMaxTangential = 0.1;
  Status CheckPlausible() const;
  bool HasDistortion() const;
  double VerticalFieldOfView() const;  // degrees
  // The same camera for the picture resampled to `w` x `h` (a detection image, a pyramid level).
  CameraIntrinsics Resized(int w, int h) const;

  // The scale from picture pixels to screen pixels for a screen of `screenW` x `screenH`.
  double ScreenScale(int screenW, int screenH) const;
  // How the Camera component must project for the picture to cover that screen.
  ScreenProjection ForScreen(int screenW, int screenH) const;
  // A picture pixel (vision convention) to a screen point (origin bottom left), and back.
  Vector2 PictureToScreen(Vector2 picture, int screenW, int screenH) const;
  Vector2 ScreenToPicture(Vector2 screen, int screenW, int screenH) const;

  // The calibration file: {"format": "guide-camera", "version": 1, "width", "height", "fx",
  // "fy", "cx", "cy", "distortion": [5 numbers], "rms"}; "distortion" and "rms" optional. A
  // calibration that cannot be a camera's is refused (CheckPlausible), with the reason.
  static Result<CameraIntrinsics> FromValue(const Value& doc, const std::string& source);
  static Result<CameraIntrinsics> Read(const std::string& path);
  // `rms` is the reprojection error of the calibration, written when not negative.
  Value ToValue(double rms = -1) const;
  Status Write(const std::string& path, double rms = -1) const;
};

}  // namespace engine
