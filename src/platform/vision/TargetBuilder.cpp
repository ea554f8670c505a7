#include "platform/vision/detail/TargetBuilder.h"

#include <algorithm>
#include <cmath>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace engine {

namespace {
// Features need a 31-pixel patch around them; a replicated border lets the picture's edges in.
constexpr int kPad = 20;
}  // namespace

cv::Ptr<cv::Feature2D> MakeOrb(int features, int levels, float scaleFactor) {
  return cv::ORB::create(features, scaleFactor, levels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
}

cv::Mat ToGrey(const cv::Mat& picture) {
  if (picture.channels() == 1) return picture;
  cv::Mat grey;
  cv::cvtColor(picture, grey, picture.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return grey;
}

Result<TargetEntry> BuildTarget(std::string name, const cv::Mat& picture, double printedWidth,
                                const TargetBuildOptions& options) {
  if (picture.empty() || picture.depth() != CV_8U) return Error{"target \"" + name + "\": no 8-bit picture"};
  TargetEntry e;
  e.name = std::move(name);
  e.picture = ToGrey(picture).clone();
  e.geometry = {e.picture.cols, e.picture.rows, printedWidth};
  std::vector<cv::Mat> rows;
  try {
    for (size_t level = 0; level < options.scales.size(); ++level) {
      const double s = options.scales[level];
      cv::Mat scaled;
      if (s == 1.0) {
        scaled = e.picture;
      } else {
        cv::resize(e.picture, scaled, cv::Size(), s, s, cv::INTER_AREA);
      }
      if (scaled.cols < 24 || scaled.rows < 24) break;
      const double sx = static_cast<double>(scaled.cols) / e.picture.cols;
      const double sy = static_cast<double>(scaled.rows) / e.picture.rows;
      cv::Mat padded;
      cv::copyMakeBorder(scaled, padded, kPad, kPad, kPad, kPad, cv::BORDER_REPLICATE);
      const int n = std::max(60, static_cast<int>(std::lround(options.features * s)));
      std::vector<cv::KeyPoint> kps;
      cv::Mat desc;
      MakeOrb(n, 1)->detectAndCompute(padded, cv::noArray(), kps, desc);
      for (size_t i = 0; i < kps.size(); ++i) {
        cv::KeyPoint k = kps[i];
        const float x = static_cast<float>((k.pt.x - kPad + 0.5) / sx - 0.5);
        const float y = static_cast<float>((k.pt.y - kPad + 0.5) / sy - 0.5);
        if (x < 0 || y < 0 || x > e.picture.cols - 1 || y > e.picture.rows - 1) continue;
        k.pt = {x, y};
        k.size = static_cast<float>(k.size / s);
        k.octave = static_cast<int>(level);
        e.keypoints.push_back(k);
        rows.push_back(desc.row(static_cast<int>(i)));
      }
    }
  } catch (const cv::Exception& ex) {
    return Error{"target \"" + e.name + "\": feature extraction failed: " + ex.what()};
  }
  if (!rows.empty()) {
    cv::vconcat(rows, e.descriptors);
  } else {
    e.descriptors = cv::Mat(0, TargetDatabase::kDescriptorBytes, CV_8UC1);
  }
  return e;
}

}  // namespace engine
