/*
 * Sharpens a predicted homography by aligning a target's small templates with the camera frame.
 * Refine picks the pyramid levels where template and frame have about the same resolution, then
 * shifts each template from its predicted place by Gauss-Newton steps on brightness-normalised
 * pixels. The shifted points go to a RANSAC homography fit, whose inliers give the score and the
 * residual. The working lists are members emptied at each call and filled in step, so entry j of
 * each belongs to the same point.
 */
#include "platform/vision/detail/TemplateRefiner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/calib3d.hpp>

namespace engine {

namespace {

constexpr int kR = TargetModel::kRadius;
constexpr int kN = TargetModel::kSampled;
constexpr int kCore = TargetModel::kSide * TargetModel::kSide;

// d(H p) / dp at p: the local linear map of the homography.
cv::Matx22d Jacobian(const cv::Matx33d& h, cv::Point2d p) {
  // Quotient rule on the projected point (u, v). For a plain enlargement by 2 the result is twice
  // the identity; with perspective it changes from point to point.
  const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
  const double u = (h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w;
  const double v = (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w;
  return {(h(0, 0) - u * h(2, 0)) / w, (h(0, 1) - u * h(2, 1)) / w, (h(1, 0) - v * h(2, 0)) / w,
          (h(1, 1) - v * h(2, 1)) / w};
}

// Reads the pixel to the right and the row below as well, so the caller must keep x and y short of
// the last column and row.
inline float Bilinear(const uint8_t* base, size_t step, float x, float y) {
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const float fx = x - x0, fy = y - y0;
  const uint8_t* a = base + y0 * step + x0;
  const uint8_t* b = a + step;
  return (a[0] + (a[1] - a[0]) * fx) * (1 - fy) + (b[0] + (b[1] - b[0]) * fx) * fy;
}

// What the alignment needs of one template, worked out once: the gradients come from the template
// and not from the frame, so the Hessian stays the same through all iterations.
struct Prepared {
  float t[kCore];   // normalised template
  float gx[kCore];  // its normalised gradient
  float gy[kCore];
  double hinv[3];  // inverse of the 2x2 Hessian: [a b; b c]
};

bool PrepareTemplate(const uint8_t* tpl, Prepared& p) {
  double sum = 0, sum2 = 0;
  for (int y = 1; y < kN - 1; ++y) {
    for (int x = 1; x < kN - 1; ++x) {
      const double v = tpl[y * kN + x];
      sum += v;
      sum2 += v * v;
    }
  }
  const double mean = sum / kCore;
  const double var = sum2 / kCore - mean * mean;
  // A nearly flat patch has no contrast to divide by.
  if (var < 1) return false;
  const double inv = 1 / std::sqrt(var);
  double a = 0, b = 0, c = 0;
  int i = 0;
  for (int y = 1; y < kN - 1; ++y) {
    for (int x = 1; x < kN - 1; ++x, ++i) {
      const uint8_t* v = &tpl[y * kN + x];
      p.t[i] = static_cast<float>((v[0] - mean) * inv);
      p.gx[i] = static_cast<float>(0.5 * (v[1] - v[-1]) * inv);
      p.gy[i] = static_cast<float>(0.5 * (v[kN] - v[-kN]) * inv);
      a += p.gx[i] * p.gx[i];
      b += p.gx[i] * p.gy[i];
      c += p.gy[i] * p.gy[i];
    }
  }
  const double det = a * c - b * b;
  // The determinant vanishes when the gradients all point along one line; a shift along the edge
  // could then not be solved for.
  if (det <= 1e-9) return false;
  p.hinv[0] = c / det;
  p.hinv[1] = -b / det;
  p.hinv[2] = a / det;
  return true;
}

}  // namespace

RefineResult TemplateRefiner::Refine(const FramePyramid& frame, const TargetModel& model, const cv::Matx33d& predicted,
                                     int coarser) {
  RefineResult res;
  const int n = model.PointCount();
  // NaN marks a point that was not aligned. Together with the predicted homography set below, this
  // is what a caller gets from an early return.
  res.framePoints.assign(static_cast<size_t>(n), cv::Point2f(std::numeric_limits<float>::quiet_NaN(), 0.f));
  res.inlier.assign(static_cast<size_t>(n), 0);
  res.homography = predicted;
  if (n == 0 || frame.Empty()) return res;

  // Resolutions at which a template pixel is about a frame pixel, from the scale at the centre.
  const TargetGeometry& g = model.Geometry();
  const cv::Matx22d jc = Jacobian(predicted, {0.5 * g.pictureWidth, 0.5 * g.pictureHeight});
  const double scale = std::sqrt(std::abs(jc(0, 0) * jc(1, 1) - jc(0, 1) * jc(1, 0)));
  if (!std::isfinite(scale) || scale <= 1e-6) return res;
  int refLevel = 0, frameLevel = 0;
  if (scale < 1) {
    // At a scale of 0.25, log2(4) = 2 picks template level 2, where one pixel spans four picture
    // pixels and so about one frame pixel. Above 1 the frame is reduced instead: a scale of 4
    // picks frame level 2.
    refLevel = std::clamp(static_cast<int>(std::lround(std::log2(1 / scale))), 0, TargetModel::kLevels - 1);
  } else {
    frameLevel = std::clamp(static_cast<int>(std::lround(std::log2(scale))), 0, frame.Levels() - 1);
  }
  // Coarser: both a level up (where they are), so a start further off still lies within reach.
  int up = 0;
  // If the frame has no level that coarse, the request is dropped whole and the normal levels are
  // used.
  if (coarser > 0 && frameLevel + coarser < frame.Levels()) {
    up = coarser;
    frameLevel += coarser;
    refLevel = std::min(refLevel + coarser, TargetModel::kLevels - 1);
  }
  const cv::Mat& img = frame.Level(frameLevel);
  const uint8_t* base = img.ptr<uint8_t>(0);
  const size_t step = img.step[0];
  // The small margin keeps a sample short of the last column and row, which Bilinear needs for its
  // right and lower neighbours.
  const float maxX = static_cast<float>(img.cols - 1) - 1e-3f, maxY = static_cast<float>(img.rows - 1) - 1e-3f;
  const double toLevel = std::ldexp(1.0, -frameLevel), refScale = std::ldexp(1.0, refLevel);

  ref_.clear();
  aligned_.clear();
  which_.clear();
  ncc_.clear();
  Prepared tp;
  float s[kCore];
  for (int i = 0; i < n; ++i) {
    if (!model.Valid(i, refLevel)) continue;
    const uint8_t* tpl = model.Template(i, refLevel);
    const cv::Point2d r = model.Point(i);
    const double w = predicted(2, 0) * r.x + predicted(2, 1) * r.y + predicted(2, 2);
    // The point lies on or beyond the horizon of the predicted view and has no usable image.
    if (w <= 0) continue;
    const cv::Point2d f0 = ApplyHomography(predicted, r);
    // Maps a step of one template pixel to pixels of the chosen frame level. For a scale of 0.25,
    // template level 2 and frame level 0 this is 0.25 * 4 * 1 = 1.
    const cv::Matx22d a = Jacobian(predicted, r) * (refScale * toLevel);
    const double qx = f0.x * toLevel, qy = f0.y * toLevel;
    if (!std::isfinite(qx) || !std::isfinite(qy)) continue;
    // The patch's extent in the frame, with room for the shift it may find.
    const double ex = (2 * kR + 1) * (std::abs(a(0, 0)) + std::abs(a(0, 1)));
    const double ey = (2 * kR + 1) * (std::abs(a(1, 0)) + std::abs(a(1, 1)));
    if (qx - ex < 0 || qy - ey < 0 || qx + ex >= maxX || qy + ey >= maxY) continue;
    // Counted before the template is prepared, so measured also includes points that fail to align
    // for any later reason.
    ++res.measured;
    if (!PrepareTemplate(tpl, tp)) continue;
    const float a00 = static_cast<float>(a(0, 0)), a01 = static_cast<float>(a(0, 1));
    const float a10 = static_cast<float>(a(1, 0)), a11 = static_cast<float>(a(1, 1));
    double dx = 0, dy = 0, ncc = -1;
    bool ok = true;
    for (int it = 0; it < options_.iterations; ++it) {
      // Sample the frame where the template's offsets land: q + A (o + d).
      const float ox0 = static_cast<float>(dx - kR), oy0 = static_cast<float>(dy - kR);
      // The map is linear over the patch, so the place of each sample follows by adding the first
      // column of A per pixel and the second column per row.
      float rowX = static_cast<float>(qx) + a00 * ox0 + a01 * oy0;
      float rowY = static_cast<float>(qy) + a10 * ox0 + a11 * oy0;
      double sum = 0, sum2 = 0;
      int k = 0;
      for (int y = 0; y < TargetModel::kSide; ++y) {
        float x = rowX, yy = rowY;
        for (int xi = 0; xi < TargetModel::kSide; ++xi, ++k) {
          const float v = Bilinear(base, step, x, yy);
          s[k] = v;
          sum += v;
          sum2 += static_cast<double>(v) * v;
          x += a00;
          yy += a10;
        }
        rowX += a01;
        rowY += a11;
      }
      const double mean = sum / kCore;
      const double var = sum2 / kCore - mean * mean;
      if (var < 1) {
        ok = false;
        break;
      }
      const float inv = static_cast<float>(1 / std::sqrt(var)), m = static_cast<float>(mean);
      double bx = 0, by = 0, sse = 0;
      for (int j = 0; j < kCore; ++j) {
        // Both sides have mean 0 and variance 1, so a change of brightness or contrast between
        // print and camera cancels out.
        const float e = (s[j] - m) * inv - tp.t[j];
        bx += tp.gx[j] * e;
        by += tp.gy[j] * e;
        sse += e * e;
      }
      // For normalised patches the squared differences sum to 2 * kCore * (1 - ncc): equal patches
      // give 1, opposite ones -1. The value belongs to the shift just sampled, before the step
      // below is added.
      ncc = 1 - sse / (2 * kCore);
      const double ddx = tp.hinv[0] * bx + tp.hinv[1] * by;
      const double ddy = tp.hinv[1] * bx + tp.hinv[2] * by;
      // Samples taken one pixel too far along x differ from the template by about its gradient,
      // which solves to ddx = 1, so the step is subtracted.
      dx -= ddx;
      dy -= ddy;
      // This must come before the next round of sampling: the border test above only left room for
      // shifts up to kR.
      if (std::abs(dx) > kR || std::abs(dy) > kR) {
        ok = false;
        break;
      }
      // Stops once a step is shorter than a hundredth of a template pixel.
      if (ddx * ddx + ddy * ddy < 1e-4) break;
    }
    if (!ok || ncc < options_.minNcc) continue;
    // The shift is in template pixels: A takes it to the frame level and the division to the full
    // frame. With qx = 50, a shift of 1, A the identity and frame level 2, this gives 51 / 0.25 =
    // 204.
    const double fx = (qx + a(0, 0) * dx + a(0, 1) * dy) / toLevel;
    const double fy = (qy + a(1, 0) * dx + a(1, 1) * dy) / toLevel;
    ref_.emplace_back(static_cast<float>(r.x), static_cast<float>(r.y));
    aligned_.emplace_back(static_cast<float>(fx), static_cast<float>(fy));
    which_.push_back(i);
    ncc_.push_back(ncc);
  }
  res.aligned = static_cast<int>(ref_.size());
  if (res.aligned < std::max(4, options_.minInliers)) return res;
  std::vector<uint8_t> mask;
  cv::Mat h;
  try {
    // The tolerance doubles with each extra level, because a pixel there spans twice as many frame
    // pixels: 2 pixels become 4 for one level up.
    h = cv::findHomography(ref_, aligned_, cv::RANSAC, std::ldexp(options_.ransacPixels, up), mask, 500, 0.995);
  } catch (const cv::Exception&) {
    return res;
  }
  if (h.empty()) return res;
  double nccSum = 0, squares = 0;
  res.homography = cv::Matx33d(h.ptr<double>()) * (1.0 / h.at<double>(2, 2));
  for (size_t j = 0; j < which_.size(); ++j) {
    // Outliers get their found position too; only the inlier flag tells them apart.
    res.framePoints[static_cast<size_t>(which_[j])] = aligned_[j];
    if (!mask[j]) continue;
    res.inlier[static_cast<size_t>(which_[j])] = 1;
    ++res.inliers;
    nccSum += ncc_[j];
    const cv::Point2d d = ApplyHomography(res.homography, ref_[j]) - cv::Point2d(aligned_[j]);
    squares += d.dot(d);
  }
  res.ncc = res.inliers > 0 ? nccSum / res.inliers : 0;
  res.ok = res.inliers >= options_.minInliers;
  // Root mean square distance, in full-frame pixels, between the fitted homography and the aligned
  // inliers.
  if (res.inliers > 0) res.residual = std::sqrt(squares / res.inliers);
  return res;
}

}  // namespace engine
