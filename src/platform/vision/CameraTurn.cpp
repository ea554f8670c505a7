/*
 * Fits a camera rotation and a zoom about the principal point to pairs of image points, and
 * estimates how far the result may be off at the given corners. FitCameraTurn solves over the
 * caller's chosen pairs, selects afresh from all pairs by their distance from that result, and
 * solves again over the new selection. Linearised holds the model and its stepped variants for one
 * parameter vector, so it must be rebuilt whenever the parameters change. Only a run that passes
 * every stage sets ok.
 */
#include "platform/vision/detail/CameraTurn.h"

#include <cmath>
#include <limits>

#include "platform/vision/detail/SmallSolve.h"

namespace engine {

namespace {

constexpr int kParams = 4;  // the rotation's vector (radians), the logarithm of the scale
using Params = cv::Vec<double, kParams>;

struct Model {
  const CameraIntrinsics& k;
  // Rodrigues' formula.
  static cv::Matx33d Rotation(const Params& p) {
    const double theta = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Near zero the axis would come from a division by almost nothing, so the first-order form,
    // identity plus the cross-product matrix, is used. Fit starts exactly here, with all
    // parameters 0.
    if (theta < 1e-12) return cv::Matx33d(1, -p[2], p[1], p[2], 1, -p[0], -p[1], p[0], 1);
    const double x = p[0] / theta, y = p[1] / theta, z = p[2] / theta;
    const double c = std::cos(theta), s = std::sin(theta), t = 1 - c;
    return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, t * x * y + s * z, t * y * y + c,
            t * y * z - s * x, t * x * z - s * y, t * y * z + s * x, t * z * z + c};
  }
  // Turns the pixel into a viewing ray, rotates it, projects it back and scales its offset from
  // the principal point.
  cv::Point2d Apply(const cv::Matx33d& r, double s, cv::Point2d a) const {
    const cv::Vec3d m = r * cv::Vec3d((a.x - k.cx) / k.fx, (a.y - k.cy) / k.fy, 1);
    return {s * m[0] / m[2] * k.fx + k.cx, s * m[1] / m[2] * k.fy + k.cy};
  }
  // The same mapping as Apply, as one pixel matrix scaled so that its last element is 1. The zoom
  // keeps the principal point fixed: with s = 2 and cx = 320, x = 330 goes to 2 * 330 - 320 = 340.
  cv::Matx33d Motion(const Params& p) const {
    const cv::Matx33d kk(k.fx, 0, k.cx, 0, k.fy, k.cy, 0, 0, 1);
    const double s = std::exp(p[3]);
    const cv::Matx33d zoom(s, 0, (1 - s) * k.cx, 0, s, (1 - s) * k.cy, 0, 0, 1);
    cv::Matx33d m = zoom * kk * Rotation(p) * kk.inv();
    return m * (1 / m(2, 2));
  }
};

// The model at a parameter vector and at small steps from it either way, for the Jacobian by
// central differences (the rotations made once, not once per point).
struct Linearised {
  static constexpr double kStep = 1e-6;
  const Model& m;
  cv::Matx33d r;
  double s;
  cv::Matx33d lo[kParams], hi[kParams];
  double slo[kParams], shi[kParams];
  Linearised(const Model& model, const Params& p) : m(model), r(model.Rotation(p)), s(std::exp(p[3])) {
    for (int i = 0; i < kParams; ++i) {
      Params a = p, b = p;
      a[i] -= kStep;
      b[i] += kStep;
      lo[i] = m.Rotation(a);
      hi[i] = m.Rotation(b);
      slo[i] = std::exp(a[3]);
      shi[i] = std::exp(b[3]);
    }
  }
  cv::Point2d Apply(cv::Point2d a) const { return m.Apply(r, s, a); }
  void Jacobian(cv::Point2d a, double j[2][kParams]) const {
    for (int i = 0; i < kParams; ++i) {
      // The two evaluations lie 2 * kStep apart, hence the factor 0.5 / kStep.
      const cv::Point2d d = (m.Apply(hi[i], shi[i], a) - m.Apply(lo[i], slo[i], a)) * (0.5 / kStep);
      j[0][i] = d.x;
      j[1][i] = d.y;
    }
  }
};

// Gauss-Newton over the used pairs from the identity; false when the pairs do not determine it.
bool Fit(const Model& m, const std::vector<cv::Point2d>& before, const std::vector<cv::Point2d>& after,
         const std::vector<uint8_t>& use, Params& p) {
  p = Params::all(0);
  for (int it = 0; it < 8; ++it) {
    cv::Matx<double, kParams, kParams> a = cv::Matx<double, kParams, kParams>::zeros();
    Params b = Params::all(0);
    const Linearised lin(m, p);
    double j[2][kParams];
    for (size_t i = 0; i < before.size(); ++i) {
      if (!use[i]) continue;
      // Predicted minus measured; this sign is why the solved step is subtracted below.
      const cv::Point2d e = lin.Apply(before[i]) - after[i];
      lin.Jacobian(before[i], j);
      for (int row = 0; row < 2; ++row) {
        const double err = row == 0 ? e.x : e.y;
        for (int u = 0; u < kParams; ++u) {
          b[u] += j[row][u] * err;
          for (int v = 0; v < kParams; ++v) a(u, v) += j[row][u] * j[row][v];
        }
      }
    }
    Params step;
    if (!small::Solve(a, b, step)) return false;
    p -= step;
    // Stops early once the step is negligible. Using up all eight rounds is not a failure; only an
    // unsolvable system or a non-finite result is.
    if (cv::norm(step) < 1e-7) break;
  }
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]);
}

}  // namespace

CameraTurn FitCameraTurn(const CameraIntrinsics& k, const std::vector<cv::Point2d>& before,
                         const std::vector<cv::Point2d>& after, const std::vector<uint8_t>& use, double threshold,
                         const Corners& corners) {
  CameraTurn out;
  const Model m{k};
  int used = 0;
  for (uint8_t u : use) used += u ? 1 : 0;
  // Each pair gives two equations for the four unknowns, so three pairs leave two to spare. The
  // size checks must precede Fit, which indexes all three vectors by the position in before.
  if (used < 3 || before.size() != after.size() || use.size() != before.size()) return out;
  Params p;
  if (!Fit(m, before, after, use, p)) return out;
  // Again, over every pair the first fit brings close.
  out.inlier.assign(before.size(), 0);
  {
    const Linearised lin(m, p);
    for (size_t i = 0; i < before.size(); ++i) {
      // A pair without a finite measured place cannot be an inlier.
      if (!std::isfinite(after[i].x)) continue;
      out.inlier[i] = cv::norm(lin.Apply(before[i]) - after[i]) <= threshold ? 1 : 0;
      out.inliers += out.inlier[i];
    }
  }
  // A fresh result is returned so that the flags and count already filled in do not leave with a
  // failed fit.
  if (out.inliers < 3 || !Fit(m, before, after, out.inlier, p)) return CameraTurn{};
  const Linearised lin(m, p);
  double squares = 0;
  cv::Matx<double, kParams, kParams> normal = cv::Matx<double, kParams, kParams>::zeros();
  double j[2][kParams];
  for (size_t i = 0; i < before.size(); ++i) {
    if (!out.inlier[i]) continue;
    const cv::Point2d e = lin.Apply(before[i]) - after[i];
    squares += e.dot(e);
    lin.Jacobian(before[i], j);
    for (int row = 0; row < 2; ++row) {
      for (int u = 0; u < kParams; ++u) {
        for (int v = 0; v < kParams; ++v) normal(u, v) += j[row][u] * j[row][v];
      }
    }
  }
  out.residual = std::sqrt(squares / out.inliers);
  // Noise per coordinate, with the four fitted parameters taken off the number of equations. For 3
  // inliers and squares = 6, residual is sqrt(6 / 3) = 1.41 but sigma is sqrt(6 / 2) = 1.73.
  const double sigma = std::sqrt(squares / std::max(1, 2 * out.inliers - kParams));
  cv::Matx<double, kParams, kParams> cov;
  if (!small::Invert(normal, cov)) return CameraTurn{};
  // Carries the parameter covariance through the Jacobian at each corner and adds up the x and y
  // variances. The covariance is for unit noise, so sigma scales the root afterwards.
  double sum = 0;
  for (const auto& c : corners) {
    lin.Jacobian(c, j);
    for (int row = 0; row < 2; ++row) {
      for (int u = 0; u < kParams; ++u) {
        for (int v = 0; v < kParams; ++v) sum += j[row][u] * cov(u, v) * j[row][v];
      }
    }
  }
  out.cornerError = sigma * std::sqrt(std::max(0.0, sum) / 4);
  out.motion = m.Motion(p);
  out.ok = true;
  return out;
}

}  // namespace engine
