/*
 * Refines the four corners of a picture in the frame by weighing a prior estimate against matched
 * points. FuseCorners treats the corners as eight unknowns, derives the homography they imply, and
 * takes Gauss-Newton steps that reduce both the distance from the prior and the points' errors.
 * The result carries a new covariance, so it can serve as the prior of a later call. Flatten and
 * Unflatten fix the order x0, y0, x1, y1 and so on, which the covariance's rows and columns
 * follow.
 */
#include "platform/vision/detail/CornerFusion.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/vision/detail/SmallSolve.h"

namespace engine {

namespace {

using Vec8 = cv::Vec<double, 8>;

Vec8 Flatten(const Corners& c) {
  Vec8 v;
  for (int i = 0; i < 4; ++i) {
    v[2 * i] = c[static_cast<size_t>(i)].x;
    v[2 * i + 1] = c[static_cast<size_t>(i)].y;
  }
  return v;
}

Corners Unflatten(const Vec8& v) {
  Corners c;
  for (int i = 0; i < 4; ++i) c[static_cast<size_t>(i)] = {v[2 * i], v[2 * i + 1]};
  return c;
}

// Solves for the eight free elements with the ninth fixed at 1. Each corner gives two rows, from
// multiplying u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1), and the same for v, by the denominator.
// A corner at (0, 0) thus gives h2 = u directly.
bool HomographyOf(const Corners& from, const Vec8& to, cv::Matx33d& h) {
  cv::Point2f src[4], dst[4];
  for (int i = 0; i < 4; ++i) {
    src[i] = cv::Point2f(static_cast<float>(from[static_cast<size_t>(i)].x),
                         static_cast<float>(from[static_cast<size_t>(i)].y));
    dst[i] = cv::Point2f(static_cast<float>(to[2 * i]), static_cast<float>(to[2 * i + 1]));
  }
  // In double: getPerspectiveTransform solves in double from float points; small steps of a
  // corner need the points themselves in double, so the system is solved here.
  cv::Matx<double, 8, 8> a;
  cv::Vec<double, 8> b;
  for (int i = 0; i < 4; ++i) {
    const double x = from[static_cast<size_t>(i)].x, y = from[static_cast<size_t>(i)].y;
    const double u = to[2 * i], v = to[2 * i + 1];
    const double r0[8] = {x, y, 1, 0, 0, 0, -x * u, -y * u};
    const double r1[8] = {0, 0, 0, x, y, 1, -x * v, -y * v};
    for (int k = 0; k < 8; ++k) {
      a(2 * i, k) = r0[k];
      a(2 * i + 1, k) = r1[k];
    }
    b[2 * i] = u;
    b[2 * i + 1] = v;
  }
  cv::Vec<double, 8> x;
  if (!small::Solve(a, b, x)) return false;
  h = cv::Matx33d(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], 1);
  return std::isfinite(x[0]) && std::isfinite(x[7]);
}

}  // namespace

// The root mean square distance error of a corner: with a variance of 2 on all eight coordinates,
// the sum is 16, a quarter of it 4, and the error 2.
double CornerEstimate::Error() const {
  double t = 0;
  for (int i = 0; i < 8; ++i) t += covariance(i, i);
  return std::sqrt(std::max(0.0, t) / 4);
}

cv::Matx33d CornerEstimate::Homography(const TargetGeometry& g) const {
  // The identity is what remains if the system cannot be solved.
  cv::Matx33d h = cv::Matx33d::eye();
  HomographyOf(PictureCorners(g), Flatten(corners), h);
  return h;
}

CornerUpdate FuseCorners(const TargetGeometry& g, const CornerEstimate& prior, const Corners& start,
                         const cv::Point2f* picture, const std::vector<cv::Point2f>& frame,
                         const std::vector<uint8_t>& use, double sigma) {
  CornerUpdate out;
  const Corners pc = PictureCorners(g);
  cv::Matx<double, 8, 8> info;
  if (!small::Invert(prior.covariance, info)) return out;
  // The pull is towards the prior's corners; start only says where the iteration begins.
  const Vec8 mean = Flatten(prior.corners);
  // Weights a point's squared error against the prior: sigma 0.5 gives 4, sigma 2 gives 0.25.
  // Sigma must not be zero.
  const double w = 1 / (sigma * sigma);
  Vec8 c = Flatten(start);
  cv::Matx<double, 8, 8> a;
  for (int it = 0; it < 6; ++it) {
    cv::Matx33d h;
    if (!HomographyOf(pc, c, h)) return out;
    // The Jacobian of every point's place in the frame by the corners, by differences.
    std::array<cv::Matx33d, 8> dh;
    constexpr double kStep = 1e-3;
    // One stepped homography per corner coordinate, made once per round and shared by all points.
    for (int k = 0; k < 8; ++k) {
      Vec8 moved = c;
      moved[k] += kStep;
      if (!HomographyOf(pc, moved, dh[static_cast<size_t>(k)])) return out;
    }
    // Each round begins again from the prior's information and pull. With no point in use, the
    // first step therefore lands on the prior's corners, and the covariance comes back as the
    // prior's, up to rounding.
    a = info;
    Vec8 b = info * (c - mean);
    for (size_t i = 0; i < use.size(); ++i) {
      if (!use[i]) continue;
      const cv::Point2d p = picture[i];
      const cv::Point2d q = ApplyHomography(h, p);
      const cv::Point2d e = q - cv::Point2d(frame[i]);
      double jx[8], jy[8];
      for (int k = 0; k < 8; ++k) {
        const cv::Point2d d = (ApplyHomography(dh[static_cast<size_t>(k)], p) - q) * (1 / kStep);
        jx[k] = d.x;
        jy[k] = d.y;
      }
      for (int u = 0; u < 8; ++u) {
        b[u] += w * (jx[u] * e.x + jy[u] * e.y);
        for (int v = 0; v < 8; ++v) a(u, v) += w * (jx[u] * jx[v] + jy[u] * jy[v]);
      }
    }
    Vec8 step;
    // The solver gets a copy, since a itself is inverted after the loop.
    cv::Matx<double, 8, 8> m = a;
    if (!small::Solve(m, b, step)) return out;
    c -= step;
    if (cv::norm(step) < 1e-3) break;
  }
  cv::Matx<double, 8, 8> cov;
  // The inverse of the summed information, prior plus points, is the new covariance; it belongs to
  // the last linearisation, made before the final step.
  if (!small::Invert(a, cov)) return out;
  out.estimate.corners = Unflatten(c);
  out.estimate.covariance = cov;
  out.ok = true;
  return out;
}

}  // namespace engine
