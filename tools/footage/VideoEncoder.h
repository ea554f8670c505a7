// Writes BGR frames as an H.264 MP4 through FFmpeg's libraries (libx264, "veryfast", constant
// quality), one frame per time step of the given rate. OpenCV's own writer offers no choice of
// speed or quality, and encoding at its default pace would dominate the build's footage step.
//
// Not a reader: the tracker reads the file back through OpenCV's FFmpeg capture. Made and owned
// by the footage tool; Close (or the destructor) finishes the file.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "platform/base/Result.h"

namespace footage {

class VideoEncoder {
 public:
  VideoEncoder();
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  engine::Status Open(const std::string& path, int width, int height, double fps, int crf = 20);
  engine::Status Write(const cv::Mat& bgr);
  engine::Status Close();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace footage
