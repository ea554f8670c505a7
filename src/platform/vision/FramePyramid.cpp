/*
 * Turns an 8-bit grey frame into an image pyramid with derivatives for optical flow.
 */
#include "platform/vision/detail/FramePyramid.h"

#include <opencv2/video/tracking.hpp>

namespace engine {

void FramePyramid::Build(const cv::Mat& grey) {
  CV_Assert(grey.type() == CV_8UC1);
  cv::buildOpticalFlowPyramid(grey, lk_, cv::Size(kLkWindow, kLkWindow), kLevels - 1, true);
}

}  // namespace engine
