/*
 * Turns a target's picture into the small grey templates that tracking compares with the camera
 * frame. MakeTargetModel builds an image pyramid, picks spread corners on the full picture and
 * cuts a patch around each corner at every level where it fits and has enough texture. Points,
 * validity flags and template bytes are appended together, so the position of a point in one list
 * gives its place in the others.
 */
#include "platform/vision/detail/TargetModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace engine {

namespace {

// Bilinear sample of an 8-bit picture; the caller keeps (x, y) inside [0, w-1) x [0, h-1).
float Sample(const cv::Mat& m, float x, float y) {
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const float fx = x - x0, fy = y - y0;
  const uint8_t* a = m.ptr<uint8_t>(y0) + x0;
  const uint8_t* b = a + m.step[0];
  return (a[0] * (1 - fx) + a[1] * fx) * (1 - fy) + (b[0] * (1 - fx) + b[1] * fx) * fy;
}

// Smallest eigenvalue, per pixel, of the structure tensor of the normalised template: how well
// the template pins a position down in every direction (an edge alone does not).
float Texture(const float* t) {
  // The outermost ring of the patch is left out of the sums and serves only as neighbours for the
  // gradients.
  constexpr int n = TargetModel::kSampled;
  double sum = 0, sum2 = 0;
  for (int y = 1; y < n - 1; ++y) {
    for (int x = 1; x < n - 1; ++x) {
      const double v = t[y * n + x];
      sum += v;
      sum2 += v * v;
    }
  }
  const double count = (n - 2) * (n - 2);
  const double var = sum2 / count - (sum / count) * (sum / count);
  // A variance of 36 is a standard deviation of 6 grey levels.
  if (var < 36) return 0;  // nearly flat
  double a = 0, b = 0, c = 0;
  for (int y = 1; y < n - 1; ++y) {
    for (int x = 1; x < n - 1; ++x) {
      const double gx = 0.5 * (t[y * n + x + 1] - t[y * n + x - 1]);
      const double gy = 0.5 * (t[(y + 1) * n + x] - t[(y - 1) * n + x]);
      a += gx * gx;
      b += gx * gy;
      c += gy * gy;
    }
  }
  // Dividing by the variance takes contrast out of the measure: doubling the contrast multiplies
  // both the gradient products and the variance by four.
  a /= var * count;
  b /= var * count;
  c /= var * count;
  // Closed form for a symmetric 2x2 matrix. A straight vertical edge with a = 0.5 and b = c = 0
  // gives 0.25 - 0.25 = 0 and so fails.
  return static_cast<float>(0.5 * (a + c) - std::sqrt(0.25 * (a - c) * (a - c) + b * b));
}

constexpr float kMinTexture = 0.02f;

}  // namespace

TargetModelData MakeTargetModel(const cv::Mat& picture) {
  constexpr int kLevels = TargetModel::kLevels, kSampled = TargetModel::kSampled;
  std::vector<cv::Mat> pyramid(1, picture);
  for (int l = 1; l < kLevels; ++l) {
    cv::Mat next;
    cv::pyrDown(pyramid.back(), next);
    pyramid.push_back(next);
  }
  // Strong corners, spread: no two closer than a 24th of the picture's width.
  std::vector<cv::Point2f> corners;
  // The floor of 8 pixels matters for small pictures: a width of 480 gives 20, a width of 120
  // would give only 5.
  const double spacing = std::max(8.0, picture.cols / 24.0);
  // More corners are asked for than are kept, because some fail the tests below. They come
  // strongest first, so stopping at kMaxPoints keeps the best that pass.
  cv::goodFeaturesToTrack(picture, corners, 4 * TargetModel::kMaxPoints, 0.01, spacing, cv::noArray(), 5);
  TargetModelData out;
  std::array<float, TargetModelData::kTemplateBytes> values;
  for (const auto& p : corners) {
    std::array<uint8_t, kLevels> valid{};
    std::array<uint8_t, kLevels * TargetModelData::kTemplateBytes> bytes{};
    int validLevels = 0;
    for (int l = 0; l < kLevels; ++l) {
      const cv::Mat& m = pyramid[static_cast<size_t>(l)];
      const float s = std::ldexp(1.0f, -l);
      const float cx = p.x * s, cy = p.y * s;
      constexpr float r = TargetModel::kRadius + 1;
      // The margin covers the patch with its gradient ring and the extra column and row that
      // Sample reads to the right and below.
      if (!(cx - r >= 0 && cy - r >= 0 && cx + r < m.cols - 1 && cy + r < m.rows - 1)) continue;
      for (int y = 0; y < kSampled; ++y) {
        for (int x = 0; x < kSampled; ++x)
          values[static_cast<size_t>(y) * kSampled + static_cast<size_t>(x)] = Sample(m, cx + x - r, cy + y - r);
      }
      if (Texture(values.data()) < kMinTexture) continue;
      valid[static_cast<size_t>(l)] = 1;
      ++validLevels;
      for (size_t i = 0; i < values.size(); ++i) {
        // A level that failed keeps its zero bytes, so every point takes the same room and level l
        // of point i starts at (i * kLevels + l) * kTemplateBytes.
        bytes[static_cast<size_t>(l) * TargetModelData::kTemplateBytes + i] =
            static_cast<uint8_t>(std::clamp(std::lround(values[i]), 0L, 255L));
      }
    }
    if (validLevels == 0) continue;
    out.points.push_back(p);
    out.valid.insert(out.valid.end(), valid.begin(), valid.end());
    out.templates.insert(out.templates.end(), bytes.begin(), bytes.end());
    if (static_cast<int>(out.points.size()) == TargetModel::kMaxPoints) break;
  }
  return out;
}

}  // namespace engine
