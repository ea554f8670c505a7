// The geometry of a printed target seen by a camera: the picture-to-camera homography of a pose,
// and the pose of a target from the four corners of its picture in a camera picture.
//
// Conventions (docs/tracker.md): the world is the engine's (y up, x right, z forward, left
// handed) with the camera at the origin looking along +z, y up. A target lies in its object's
// local x-z plane, centred on the origin, picture right = local +x, picture top = local +z,
// printed face towards local +y; its printed width gives the units (height from the picture's
// aspect). Picture and camera pixels follow the vision convention of CameraIntrinsics.h. The
// vision camera frame (y down) is the engine's with y negated.
//
// Free functions over plain values; nothing is made or owned.
#pragma once

#include <array>
#include <opencv2/core.hpp>

#include "platform/base/CameraIntrinsics.h"
#include "platform/base/Quaternion.h"
#include "platform/base/Result.h"
#include "platform/base/Vector.h"

namespace engine {

struct TargetGeometry {
  int pictureWidth = 0;  // pixels of the reference picture
  int pictureHeight = 0;
  double printedWidth = 0;  // world units
  double PrintedHeight() const { return pictureWidth > 0 ? printedWidth * pictureHeight / pictureWidth : 0; }
};

// A world pose as the AR tracker reports it: position, and Euler angles in degrees in [0, 360).
struct TargetPose {
  Vector3 position;
  Vector3 eulerAngles;
};

using Corners = std::array<cv::Point2d, 4>;  // top left, top right, bottom right, bottom left

// The picture's own corners in picture pixels: (-0.5, -0.5) .. (w - 0.5, h - 0.5).
Corners PictureCorners(const TargetGeometry& g);
Corners TransformCorners(const cv::Matx33d& h, const Corners& c);
// Whether corners in a camera picture make a convex quadrilateral that turns as the picture's
// own corners do (clockwise on the screen, y down): a folded or mirrored view is no print.
bool ConvexAsPrinted(const Corners& c);
cv::Point2d ApplyHomography(const cv::Matx33d& h, cv::Point2d p);

// Picture pixel -> local target point (x, 0, z) in world units, as a 3x3 map of (u, v, 1) to
// (x, z, 1).
cv::Matx33d PictureToLocal(const TargetGeometry& g);

// The engine rotation as a 3x3 matrix acting on engine coordinates, and back (double).
cv::Matx33d RotationMatrix(Quaternion q);
Quaternion QuaternionFromMatrix(const cv::Matx33d& m);

// The homography from picture pixels to camera pixels (ideal pinhole: distortion ignored).
cv::Matx33d HomographyOfPose(const TargetPose& pose, const TargetGeometry& g, const CameraIntrinsics& k);

// The pose from the picture's corners in camera pixels (distorted, as measured; undistorted
// here). IPPE on the four corners. Fails on a degenerate quadrilateral.
Result<TargetPose> PoseFromCorners(const Corners& corners, const TargetGeometry& g, const CameraIntrinsics& k);

// The angle in degrees between the target's face normal and the line of sight to its centre
// (0 seen head-on, 90 edge-on).
double ViewObliquity(const TargetPose& pose);

// A world point (camera at the origin) in camera pixels (ideal pinhole).
cv::Point2d ProjectWorldPoint(Vector3 world, const CameraIntrinsics& k);

}  // namespace engine
