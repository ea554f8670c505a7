// The grey picture of one camera frame at several resolutions (each level half the one before,
// as cv::pyrDown makes them: the centre of pixel k of level l is at 2^l k in level 0), with the
// derivatives that pyramidal Lucas-Kanade needs from the frame it tracks from. Built once per
// frame and shared by every target tracked in it; the tracker keeps the previous frame's.
//
// Owned by the PlanarTracker; Build reuses the buffers of the frame before.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace engine {

class FramePyramid {
 public:
  static constexpr int kLevels = 4;  // levels 0..3
  static constexpr int kLkWindow = 11;

  void Build(const cv::Mat& grey);
  bool Empty() const { return lk_.empty(); }
  // Levels actually built (fewer for a very small picture).
  int Levels() const { return static_cast<int>(lk_.size() / 2); }
  const cv::Mat& Level(int l) const { return lk_[2 * static_cast<size_t>(l)]; }
  int Width() const { return Empty() ? 0 : Level(0).cols; }
  int Height() const { return Empty() ? 0 : Level(0).rows; }
  // In the layout cv::calcOpticalFlowPyrLK takes: image, derivatives, image, derivatives...
  const std::vector<cv::Mat>& ForFlow() const { return lk_; }
  void Swap(FramePyramid& other) { lk_.swap(other.lk_); }

 private:
  std::vector<cv::Mat> lk_;
};

}  // namespace engine
