// How well a picture can be found and followed by the vision tracker, rated 0 to 100 with the
// reasons: enough features, spread over the picture, not repetitive (a feature that looks like
// another elsewhere in the picture matches the wrong place), and contrast. kqtarget prints it
// and refuses to build a target rated below its threshold (75 by default).
//
// Not a promise: a high score says the picture has what the detector needs, not that every
// view of it will be found. A free function over a picture; nothing is kept.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace engine {

struct TrackabilityReport {
  int score = 0;  // 0..100
  int features = 0;
  double coverage = 0;    // share of the picture's grid cells holding features, 0..1
  double repetitive = 0;  // share of features that look like another one elsewhere, 0..1
  double contrast = 0;    // standard deviation of the grey values, 0..127
  // One line per aspect: what was measured and whether it helps or hurts.
  std::vector<std::string> reasons;
};

constexpr int kMinTrackability = 75;

TrackabilityReport RateTrackability(const cv::Mat& picture);

}  // namespace engine
