// The camera readers over footage and devices (CameraSource.h says which is which): a video file
// and a folder of numbered pictures read with OpenCV, and a V4L2 device through OpenCV's V4L2
// capture. Made by CameraSource::Open only.
#pragma once

#include <chrono>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "platform/vision/CameraSource.h"

namespace engine {

// Shared by the three: the size check and the frame's bytes.
class CvCameraSource : public CameraReader {
 protected:
  Result<CameraFrame> Deliver(const cv::Mat& picture, double time);
  int64_t next_ = 0;
};

class VideoFileSource : public CvCameraSource {
 public:
  static Result<std::unique_ptr<CameraReader>> Open(const std::string& path, const CameraOptions& options);
  Result<CameraFrame> Read() override;
  bool AtEnd() const override { return end_; }
  bool IsLive() const override { return false; }
  double FrameRate() const override { return fps_; }
  const char* Kind() const override { return "video"; }

 private:
  cv::VideoCapture capture_;
  cv::Mat first_;
  double fps_ = 30;
  bool end_ = false;
};

class PictureFolderSource : public CvCameraSource {
 public:
  static Result<std::unique_ptr<CameraReader>> Open(const std::string& folder, const CameraOptions& options);
  Result<CameraFrame> Read() override;
  bool AtEnd() const override { return next_ >= static_cast<int64_t>(files_.size()); }
  bool IsLive() const override { return false; }
  double FrameRate() const override { return fps_; }
  const char* Kind() const override { return "pictures"; }

 private:
  std::vector<std::string> files_;
  double fps_ = 30;
};

class V4l2CameraSource : public CvCameraSource {
 public:
  static Result<std::unique_ptr<CameraReader>> Open(const std::string& device, const CameraOptions& options);
  Result<CameraFrame> Read() override;
  bool AtEnd() const override { return false; }
  bool IsLive() const override { return true; }
  double FrameRate() const override { return fps_; }
  const char* Kind() const override { return "device"; }

 private:
  cv::VideoCapture capture_;
  double fps_ = 30;
  int failures_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace engine
