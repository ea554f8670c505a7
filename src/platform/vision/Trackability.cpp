/*
 * Rates how well a picture would serve as a tracking target, from 0 to 100, and gives a sentence
 * for each measure. The picture is made grey, shrunk if large, and searched for ORB features.
 * Their number, their spread over a grid, the share that look alike and the contrast of the grey
 * values then combine into one score. The sentences test the same measures against their own
 * limits.
 */
#include "platform/vision/detail/Trackability.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/detail/TargetBuilder.h"

namespace engine {

namespace {

constexpr int kGridX = 8;
constexpr int kGridY = 6;
constexpr int kWantFeatures = 300;
constexpr double kWantContrast = 45;
// Two ORB descriptors closer than this are easily confused (unrelated ones are ~128 apart).
constexpr int kLookAlike = 40;

std::string Format(const char* fmt, double a, double b = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

}  // namespace

TrackabilityReport RateTrackability(const cv::Mat& picture) {
  TrackabilityReport r;
  if (picture.empty() || picture.depth() != CV_8U) {
    r.reasons.push_back("no picture: nothing to rate");
    return r;
  }
  cv::Mat grey = ToGrey(picture);
  // Rate at the size the detector sees a target at arm's length, whatever the file's size.
  const double fit = 640.0 / std::max(grey.cols, grey.rows);
  // Shrinks only: 1280x960 gives 0.5 and becomes 640x480, while a 320-pixel picture stays as it
  // is, since enlarging adds no detail.
  if (fit < 1) cv::resize(grey, grey, cv::Size(), fit, fit, cv::INTER_AREA);

  std::vector<cv::KeyPoint> kps;
  cv::Mat desc;
  MakeOrb(1000, 1)->detectAndCompute(grey, cv::noArray(), kps, desc);
  r.features = static_cast<int>(kps.size());

  int cells[kGridY][kGridX] = {};
  for (const auto& k : kps) {
    const int gx = std::clamp(static_cast<int>(k.pt.x * kGridX / grey.cols), 0, kGridX - 1);
    const int gy = std::clamp(static_cast<int>(k.pt.y * kGridY / grey.rows), 0, kGridY - 1);
    ++cells[gy][gx];
  }
  int covered = 0;
  for (auto& row : cells) {
    // One lone feature does not cover a cell. With 36 of the 48 cells holding two or more,
    // coverage is 0.75.
    for (int c : row) covered += c >= 2 ? 1 : 0;
  }
  r.coverage = static_cast<double>(covered) / (kGridX * kGridY);

  int lookAlike = 0;
  for (int i = 0; i < desc.rows; ++i) {
    for (int j = 0; j < desc.rows; ++j) {
      // Close neighbours are left out, as they describe nearly the same patch and would match
      // without any repeated pattern.
      if (i == j || cv::norm(kps[i].pt - kps[j].pt) < 12) continue;
      if (cv::norm(desc.row(i), desc.row(j), cv::NORM_HAMMING) <= kLookAlike) {
        // One look-alike is enough, so a feature counts once at most and the share stays within 1.
        ++lookAlike;
        break;
      }
    }
  }
  r.repetitive = desc.rows > 0 ? static_cast<double>(lookAlike) / desc.rows : 0;

  cv::Scalar mean, stddev;
  cv::meanStdDev(grey, mean, stddev);
  r.contrast = stddev[0];

  const double f = std::min(1.0, static_cast<double>(r.features) / kWantFeatures);
  const double c = std::min(1.0, r.contrast / kWantContrast);
  // Without features nothing is distinct, which holds the score to 6 at most, from contrast alone.
  const double distinct = desc.rows > 0 ? 1 - r.repetitive : 0;
  // Full features and contrast, coverage 0.75 and 0.2 repetitive give 91.25 times 0.86, so 78.
  // Look-alikes can take away at most 70 percent.
  const double score = 100 * (0.45 * f + 0.35 * r.coverage + 0.2 * c) * (0.3 + 0.7 * distinct);
  r.score = std::clamp(static_cast<int>(std::lround(score)), 0, 100);

  r.reasons.push_back(r.features >= kWantFeatures
                          ? Format("features: %.0f (good: %.0f or more)", r.features, kWantFeatures)
                          : Format("too few features: %.0f (want %.0f or more; add detail, edges, corners)", r.features,
                                   kWantFeatures));
  r.reasons.push_back(r.coverage >= 0.75
                          ? Format("spread: features in %.0f%% of the picture", 100 * r.coverage)
                          : Format("features bunched: only %.0f%% of the picture holds features (fill the empty "
                                   "parts with detail)",
                                   100 * r.coverage));
  r.reasons.push_back(r.repetitive <= 0.2
                          ? Format("distinct: %.0f%% of the features look like another", 100 * r.repetitive)
                          : Format("repetitive texture: %.0f%% of the features look like another part of the "
                                   "picture (avoid repeated patterns)",
                                   100 * r.repetitive));
  r.reasons.push_back(
      r.contrast >= kWantContrast
          ? Format("contrast: grey values spread %.0f (good: %.0f or more)", r.contrast, kWantContrast)
          : Format("low contrast: grey values spread %.0f (want %.0f or more)", r.contrast, kWantContrast));
  return r;
}

}  // namespace engine
