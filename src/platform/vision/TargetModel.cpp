/*
 * Prepares small grey patches around a picture's strong corners at several resolutions, for the
 * refiner to align with a frame. The constructor only stores a pointer to the entry, which must
 * outlive the model; Prepare does the work on its first call. It builds an image pyramid, picks
 * corners, samples a patch per level and keeps the points that have a textured patch on at least
 * one level.
 */
#include "platform/vision/detail/TargetModel.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace engine {

namespace {

// Bilinear sample of an 8-bit picture; the caller keeps (x, y) inside [0, w-1) x [0, h-1).
float Sample(const cv::Mat& m, float x, float y) {
  // Truncation equals rounding down only because x and y are not negative. The pixels one to the
  // right and one below are read too.
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const float fx = x - x0, fy = y - y0;
  const uint8_t* a = m.ptr<uint8_t>(y0) + x0;
  const uint8_t* b = a + m.step[0];
  return (a[0] * (1 - fx) + a[1] * fx) * (1 - fy) + (b[0] * (1 - fx) + b[1] * fx) * fy;
}

// Smallest eigenvalue, per pixel, of the structure tensor of the normalised template: how well
// the template pins a position down in every direction (an edge alone does not).
float Texture(const TargetModel::Template& t) {
  constexpr int n = TargetModel::kSampled;
  double sum = 0, sum2 = 0;
  // Uses the inner samples only, as the outer ring exists to supply neighbours for the gradients.
  for (int y = 1; y < n - 1; ++y) {
    for (int x = 1; x < n - 1; ++x) {
      const double v = t.values[static_cast<size_t>(y) * n + x];
      sum += v;
      sum2 += v * v;
    }
  }
  const double count = (n - 2) * (n - 2);
  const double var = sum2 / count - (sum / count) * (sum / count);
  if (var < 36) return 0;  // nearly flat
  double a = 0, b = 0, c = 0;
  for (int y = 1; y < n - 1; ++y) {
    for (int x = 1; x < n - 1; ++x) {
      const double gx =
          0.5 * (t.values[static_cast<size_t>(y) * n + x + 1] - t.values[static_cast<size_t>(y) * n + x - 1]);
      const double gy =
          0.5 * (t.values[static_cast<size_t>(y + 1) * n + x] - t.values[static_cast<size_t>(y - 1) * n + x]);
      a += gx * gx;
      b += gx * gy;
      c += gy * gy;
    }
  }
  a /= var * count;
  b /= var * count;
  c /= var * count;
  // Dividing by the variance made a, b and c independent of contrast. A diagonal edge with a = b =
  // c = 0.05 gives 0.05 - 0.05 = 0, so it is rejected however strong it is.
  return static_cast<float>(0.5 * (a + c) - std::sqrt(0.25 * (a - c) * (a - c) + b * b));
}

constexpr float kMinTexture = 0.02f;

}  // namespace

TargetModel::TargetModel(const TargetEntry& entry) : entry_(&entry) {}

void TargetModel::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  const cv::Mat& picture = entry_->picture;
  // Level 0 shares the entry's pixels, which is why MemoryBytes starts counting at level 1.
  pyramid_.assign(1, picture);
  for (int l = 1; l < kLevels; ++l) {
    cv::Mat next;
    cv::pyrDown(pyramid_.back(), next);
    pyramid_.push_back(next);
  }
  // Strong corners, spread: no two closer than a 24th of the picture's width.
  std::vector<cv::Point2f> corners;
  const double spacing = std::max(8.0, picture.cols / 24.0);
  // Asks for four times the points needed, because many may fail the texture test. They arrive
  // strongest first, so stopping at kMaxPoints keeps the strongest that pass.
  cv::goodFeaturesToTrack(picture, corners, 4 * kMaxPoints, 0.01, spacing, cv::noArray(), 5);
  templates_.clear();
  points_.clear();
  for (const auto& p : corners) {
    std::array<Template, kLevels> t;
    int validLevels = 0;
    for (int l = 0; l < kLevels; ++l) {
      const cv::Mat& m = pyramid_[static_cast<size_t>(l)];
      // Halves per level: x = 100 is 25 on level 2. No half-pixel shift is needed, since pyrDown
      // keeps the even pixels.
      const float s = std::ldexp(1.0f, -l);
      const float cx = p.x * s, cy = p.y * s;
      constexpr float r = kRadius + 1;
      t[static_cast<size_t>(l)].valid = cx - r >= 0 && cy - r >= 0 && cx + r < m.cols - 1 && cy + r < m.rows - 1;
      if (!t[static_cast<size_t>(l)].valid) continue;
      for (int y = 0; y < kSampled; ++y) {
        for (int x = 0; x < kSampled; ++x) {
          t[static_cast<size_t>(l)].values[static_cast<size_t>(y) * kSampled + x] = Sample(m, cx + x - r, cy + y - r);
        }
      }
      t[static_cast<size_t>(l)].valid = Texture(t[static_cast<size_t>(l)]) >= kMinTexture;
      validLevels += t[static_cast<size_t>(l)].valid ? 1 : 0;
    }
    if (validLevels == 0) continue;
    points_.push_back(p);
    // Levels that are not valid are stored too, so that a point's templates stay a fixed kLevels
    // apart.
    templates_.insert(templates_.end(), t.begin(), t.end());
    if (static_cast<int>(points_.size()) == kMaxPoints) break;
  }
}

size_t TargetModel::MemoryBytes() const {
  size_t n = templates_.size() * sizeof(Template) + points_.size() * sizeof(cv::Point2f);
  for (size_t l = 1; l < pyramid_.size(); ++l) n += pyramid_[l].total();
  return n;
}

}  // namespace engine
