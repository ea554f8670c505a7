/*
 * Converts between a flat printed target's pose and where its picture appears in a camera image.
 * Picture pixels map to the print's local plane (x to the right, z up the print, y = 0), then
 * through the pose and the intrinsics to image pixels; HomographyOfPose composes that chain, and
 * PoseFromCorners solves it backwards from four corners. The engine's y points up and the vision
 * frame's down, so each crossing between them applies kFlipY or negates y.
 */
#include "platform/vision/detail/PlanarPose.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <vector>

namespace engine {

namespace {
// The vision camera frame is the engine's with y negated.
const cv::Matx33d kFlipY(1, 0, 0, 0, -1, 0, 0, 0, 1);

cv::Matx33d CameraMatrix(const CameraIntrinsics& k) { return {k.fx, 0, k.cx, 0, k.fy, k.cy, 0, 0, 1}; }
}  // namespace

// Pixel centres lie on whole numbers, so the outer edges are half a pixel out: a width of 640
// spans -0.5 to 639.5. The order is top left, top right, bottom right, bottom left, and
// PoseFromCorners expects its corners in the same order.
Corners PictureCorners(const TargetGeometry& g) {
  const double r = g.pictureWidth - 0.5, b = g.pictureHeight - 0.5;
  return {cv::Point2d(-0.5, -0.5), cv::Point2d(r, -0.5), cv::Point2d(r, b), cv::Point2d(-0.5, b)};
}

// With y down, corners in printed order turn the same way at each corner, with a positive cross
// product: (0,0), (1,0), (1,1) gives 1. A mirrored outline gives negative ones and a crossed
// outline mixes signs. A zero, from collinear or repeated corners, counts as negative, so it fails
// too.
bool ConvexAsPrinted(const Corners& c) {
  int sign = 0;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Point2d a = c[i], b = c[(i + 1) % 4], d = c[(i + 2) % 4];
    const double cross = (b.x - a.x) * (d.y - b.y) - (b.y - a.y) * (d.x - b.x);
    const int s = cross > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return sign > 0;
}

cv::Point2d ApplyHomography(const cv::Matx33d& h, cv::Point2d p) {
  const double x = h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2);
  const double y = h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2);
  const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
  return {x / w, y / w};
}

Corners TransformCorners(const cv::Matx33d& h, const Corners& c) {
  Corners out;
  for (size_t i = 0; i < 4; ++i) out[i] = ApplyHomography(h, c[i]);
  return out;
}

// The origin is the print's centre, and az is negative because rows run down while z runs up. For
// a print 0.2 wide and 200 pixels across, ax is 0.001: pixel -0.5 lands at x = -0.1 and 199.5 at
// 0.1.
cv::Matx33d PictureToLocal(const TargetGeometry& g) {
  const double w = g.printedWidth, h = g.PrintedHeight();
  const double ax = w / g.pictureWidth, az = -h / g.pictureHeight;
  // The picture's edge -0.5 is the print's edge.
  return {ax, 0, 0.5 * ax - 0.5 * w, 0, az, 0.5 * az + 0.5 * h, 0, 0, 1};
}

// Expects a unit quaternion; it does not normalise.
cv::Matx33d RotationMatrix(Quaternion q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
          2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
          2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

// Each branch takes the root for a component that is well away from zero, since the others are
// divided by it. A half turn about x, diag(1, -1, -1), has trace -1 and takes the second branch: s
// = 4, qx = 1, the rest 0.
Quaternion QuaternionFromMatrix(const cv::Matx33d& m) {
  const double trace = m(0, 0) + m(1, 1) + m(2, 2);
  double qx, qy, qz, qw;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    qw = 0.25 * s;
    qx = (m(2, 1) - m(1, 2)) / s;
    qy = (m(0, 2) - m(2, 0)) / s;
    qz = (m(1, 0) - m(0, 1)) / s;
  } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const double s = std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2)) * 2;
    qw = (m(2, 1) - m(1, 2)) / s;
    qx = 0.25 * s;
    qy = (m(0, 1) + m(1, 0)) / s;
    qz = (m(0, 2) + m(2, 0)) / s;
  } else if (m(1, 1) > m(2, 2)) {
    const double s = std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2)) * 2;
    qw = (m(0, 2) - m(2, 0)) / s;
    qx = (m(0, 1) + m(1, 0)) / s;
    qy = 0.25 * s;
    qz = (m(1, 2) + m(2, 1)) / s;
  } else {
    const double s = std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1)) * 2;
    qw = (m(1, 0) - m(0, 1)) / s;
    qx = (m(0, 2) + m(2, 0)) / s;
    qy = (m(1, 2) + m(2, 1)) / s;
    qz = 0.25 * s;
  }
  const double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
  return Quaternion(static_cast<float>(qx / n), static_cast<float>(qy / n), static_cast<float>(qz / n),
                    static_cast<float>(qw / n));
}

// The result maps picture pixels to undistorted image pixels; the lens distortion in k is not
// applied.
cv::Matx33d HomographyOfPose(const TargetPose& pose, const TargetGeometry& g, const CameraIntrinsics& k) {
  const cv::Matx33d q = RotationMatrix(Quaternion::Euler(pose.eulerAngles));
  const cv::Vec3d p(pose.position.x, pose.position.y, pose.position.z);
  // Camera point of local (x, 0, z): F (Q (x, 0, z) + p) = [F q1 | F q3 | F p] (x, z, 1).
  cv::Matx33d cols;
  for (int r = 0; r < 3; ++r) {
    cols(r, 0) = q(r, 0);
    cols(r, 1) = q(r, 2);
    cols(r, 2) = p[r];
  }
  const cv::Matx33d h = CameraMatrix(k) * kFlipY * cols * PictureToLocal(g);
  // Scale does not change where a homography sends points, so it is fixed by making h(2, 2) 1.
  // Before that, h(2, 2) is the depth of picture pixel (0, 0), which must not be zero.
  return h * (1.0 / h(2, 2));
}

Result<TargetPose> PoseFromCorners(const Corners& corners, const TargetGeometry& g, const CameraIntrinsics& k) {
  if (!k.IsValid() || g.pictureWidth <= 0 || g.pictureHeight <= 0 || g.printedWidth <= 0) {
    return Error{"no pose without valid intrinsics and target size"};
  }
  std::vector<cv::Point2d> image(corners.begin(), corners.end());
  for (const auto& c : image) {
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return Error{"the corners are not finite"};
  }
  const cv::Matx33d camera = CameraMatrix(k);
  if (k.HasDistortion()) {
    // Passing the camera matrix again as the last argument returns pixels instead of normalised
    // coordinates, so solvePnP can use the same matrix with no distortion.
    std::vector<cv::Point2d> undistorted;
    cv::undistortPoints(image, undistorted, camera, std::vector<double>(k.distortion.begin(), k.distortion.end()),
                        cv::noArray(), camera);
    image = undistorted;
  }
  // Object points (x, 0, z) of the local frame mirrored in y (a right-handed frame), so that the
  // rotation PnP finds is a proper one: camera = F Q F (x, -y, z) + F p.
  const Corners pc = PictureCorners(g);
  const cv::Matx33d toLocal = PictureToLocal(g);
  std::vector<cv::Point3d> object;
  for (const auto& c : pc) {
    const cv::Point2d l = ApplyHomography(toLocal, c);
    object.emplace_back(l.x, 0.0, l.y);
  }
  cv::Mat rvec, tvec;
  bool ok = false;
  try {
    // IPPE needs coplanar points, which y = 0 ensures.
    ok = cv::solvePnP(object, image, camera, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE);
  } catch (const cv::Exception& e) {
    return Error{std::string("no pose from these corners: ") + e.what()};
  }
  if (!ok || rvec.empty() || tvec.empty()) return Error{"no pose from these corners"};
  cv::Matx33d r;
  cv::Rodrigues(rvec, r);
  // kFlipY is its own inverse, so flipping on both sides of r = F Q F gives back Q, still a proper
  // rotation.
  const cv::Matx33d q = kFlipY * r * kFlipY;
  const cv::Vec3d t(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
  if (!std::isfinite(t[0]) || !std::isfinite(t[1]) || !std::isfinite(t[2]) || t[2] <= 0) {
    return Error{"the pose lies behind the camera"};
  }
  TargetPose pose;
  // p = F t: only y changes sign, so t = (0.1, 0.2, 1) becomes (0.1, -0.2, 1).
  pose.position = Vector3(static_cast<float>(t[0]), static_cast<float>(-t[1]), static_cast<float>(t[2]));
  pose.eulerAngles = QuaternionFromMatrix(q).EulerAngles();
  return pose;
}

// Degrees between the print's normal and the direction to the camera at the origin: 0 is face on,
// 90 edge on, more is seen from behind. The clamp keeps float rounding just past 1 from making
// acos return NaN.
double ViewObliquity(const TargetPose& pose) {
  const Vector3 normal = Quaternion::Euler(pose.eulerAngles) * Vector3::Up();
  const Vector3 toCamera = (-pose.position).Normalized();
  const double c = std::clamp(static_cast<double>(Dot(normal, toCamera)), -1.0, 1.0);
  return std::acos(c) * 180.0 / CV_PI;
}

// The point is taken relative to a camera at the origin looking along z; no camera pose is
// applied. Image y runs down, hence the minus. A z of 0 becomes 1e-9 to avoid dividing by zero,
// and a point with negative z still gets a pixel.
cv::Point2d ProjectWorldPoint(Vector3 world, const CameraIntrinsics& k) {
  const double z = world.z == 0 ? 1e-9 : world.z;
  return {k.cx + k.fx * world.x / z, k.cy - k.fy * world.y / z};
}

}  // namespace engine
