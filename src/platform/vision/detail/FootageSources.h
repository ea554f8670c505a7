// The camera readers over footage and devices (CameraSource.h says which is which): a video file,
// a folder of numbered pictures and a V4L2 device, all read and decoded with FFmpeg's libraries
// (the device through libavdevice's V4L2 input, loaded when a device is first opened). Made by
// CameraSource::Open only.
#pragma once

#include <chrono>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/vision/CameraSource.h"

namespace engine {

// One stream of pictures decoded with FFmpeg and turned into 8-bit BGR.
class PictureDecoder {
 public:
  PictureDecoder();
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // A file (a video, or one picture), probed. A picture size over the limit (PictureLimits.h),
  // as far as the container tells it before decoding, is an error "<what> is WxH pixels, ...";
  // a file that does not read as a stream of pictures is an error with an empty text (the
  // caller says what it is).
  Status OpenFile(const std::string& path, const std::string& what);
  // A V4L2 device, at the size asked for when one is given (0: the device's own): an error that
  // says why when libavdevice is missing, the device does not open or gives pictures over the
  // limit.
  Status OpenDevice(const std::string& device, int width, int height);
  // The next picture; false at the end of a file, or when the device gave none this time.
  bool Read(cv::Mat& bgr);
  // The stream's frame rate, 0 when it does not say.
  double FrameRate() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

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
  PictureDecoder capture_;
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
  PictureDecoder capture_;
  double fps_ = 30;
  int failures_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace engine
