#include "CameraModel.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace realset {

namespace {

constexpr double kGamma = 2.2;

const std::vector<float>& LinearTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(256);
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<float>(std::pow(i / 255.0, kGamma));
    return t;
  }();
  return table;
}

}  // namespace

float ToLinear(uint8_t v) { return LinearTable()[v]; }

cv::Mat LinearFrom8Bit(const cv::Mat& bgr) {
  const std::vector<float>& table = LinearTable();
  cv::Mat out(bgr.size(), CV_32FC3);
  for (int y = 0; y < bgr.rows; ++y) {
    const uint8_t* in = bgr.ptr<uint8_t>(y);
    float* o = out.ptr<float>(y);
    for (int i = 0; i < bgr.cols * 3; ++i) o[i] = table[in[i]];
  }
  return out;
}

CameraModel::CameraModel(int width, int height) : width_(width), height_(height) {
  falloff_.create(height, width, CV_32F);
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, r2max = cx * cx + cy * cy;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A cos^4-like fall-off: 0 at the centre, 1 in the corners.
      const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2max;
      falloff_.at<float>(y, x) = static_cast<float>((1.0 - 1.0 / ((1.0 + r2) * (1.0 + r2))) / 0.75);
    }
  }
  tone_.resize(65536);
  for (size_t i = 0; i < tone_.size(); ++i) {
    tone_[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(static_cast<double>(i) / 65535.0, 1.0 / kGamma)));
  }
}

std::vector<uint8_t> CameraModel::Develop(const cv::Mat& light, const CameraSettings& s, uint64_t seed) const {
  CV_Assert(light.type() == CV_32FC3 && light.cols == width_ && light.rows == height_);
  // Optics first: the lens blurs what reaches the sensor; the corners get less light.
  cv::Mat lit;
  if (s.lensBlur > 0.05) {
    cv::GaussianBlur(light, lit, cv::Size(0, 0), s.lensBlur, s.lensBlur, cv::BORDER_REFLECT);
  } else {
    lit = light.clone();
  }
  // The sensor: one colour per pixel (red, green / green, blue), the exposure and white-balance
  // gains, shot noise from the electrons collected, read noise, saturation at full well.
  cv::Mat noise(height_, width_, CV_32F);
  cv::RNG rng(seed * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.0);
  cv::Mat mosaic(height_, width_, CV_16U);
  const double vignette = std::clamp(s.vignetting, 0.0, 0.95);
  for (int y = 0; y < height_; ++y) {
    const float* in = lit.ptr<float>(y);
    const float* n = noise.ptr<float>(y);
    const float* f = falloff_.ptr<float>(y);
    uint16_t* out = mosaic.ptr<uint16_t>(y);
    for (int x = 0; x < width_; ++x) {
      // RGGB: red on even rows and columns, blue on odd ones (OpenCV's "BayerBG" order).
      const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 2 : 1) : (x % 2 == 0 ? 1 : 0);
      double v = in[x * 3 + channel] * s.exposure * s.whiteBalance[channel] * (1.0 - vignette * f[x]);
      v = std::max(0.0, v);
      const double sigma = std::sqrt(v / std::max(1.0, s.fullWell) + s.readNoise * s.readNoise);
      v = std::clamp(v + sigma * n[x], 0.0, 1.0);
      out[x] = static_cast<uint16_t>(std::lround(v * 65535.0));
    }
  }
  cv::Mat rgb16, bgr8(height_, width_, CV_8UC3);
  cv::demosaicing(mosaic, rgb16, cv::COLOR_BayerBG2BGR);
  for (int y = 0; y < height_; ++y) {
    const uint16_t* in = rgb16.ptr<uint16_t>(y);
    uint8_t* out = bgr8.ptr<uint8_t>(y);
    for (int i = 0; i < width_ * 3; ++i) out[i] = tone_[in[i]];
  }
  std::vector<uint8_t> jpeg;
  cv::imencode(".jpg", bgr8, jpeg, {cv::IMWRITE_JPEG_QUALITY, std::clamp(s.jpegQuality, 10, 100)});
  return jpeg;
}

}  // namespace realset
