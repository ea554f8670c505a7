#include "platform/vision/detail/FootageSources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/base/Files.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The colour picture as three 8-bit channels; empty when it is none.
cv::Mat ToBgr(const cv::Mat& m) {
  if (m.empty() || m.depth() != CV_8U) return {};
  if (m.channels() == 3) return m;
  cv::Mat out;
  if (m.channels() == 1) cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
  if (m.channels() == 4) cv::cvtColor(m, out, cv::COLOR_BGRA2BGR);
  return out;
}

}  // namespace

Result<CameraFrame> CvCameraSource::Deliver(const cv::Mat& picture, double time) {
  const int64_t index = next_++;
  const cv::Mat bgr = ToBgr(picture);
  if (bgr.empty()) return Error{"camera " + name_ + ": frame " + std::to_string(index) + " is no picture"};
  if (bgr.cols != intrinsics_.width || bgr.rows != intrinsics_.height) {
    return Error{"camera " + name_ + ": frame " + std::to_string(index) + " is " + SizeText(bgr.cols, bgr.rows) +
                 ", the camera's pictures are " + SizeText(intrinsics_.width, intrinsics_.height)};
  }
  auto bytes = std::make_shared<std::vector<uint8_t>>(bgr.total() * 3);
  if (bgr.isContinuous()) {
    std::copy(bgr.data, bgr.data + bytes->size(), bytes->begin());
  } else {
    const size_t row = static_cast<size_t>(bgr.cols) * 3;
    for (int y = 0; y < bgr.rows; ++y) {
      std::copy(bgr.ptr(y), bgr.ptr(y) + row, bytes->begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(y)));
    }
  }
  CameraFrame f;
  f.width = bgr.cols;
  f.height = bgr.rows;
  f.index = index;
  f.time = time;
  f.bgr = std::move(bytes);
  return f;
}

Result<std::unique_ptr<CameraReader>> VideoFileSource::Open(const std::string& path, const CameraOptions& options) {
  if (!files::FileExists(path)) return Error{"camera footage " + path + ": no such file"};
  auto s = std::make_unique<VideoFileSource>();
  s->name_ = path;
  try {
    s->capture_.open(path, cv::CAP_FFMPEG);
    if (s->capture_.isOpened()) s->capture_.read(s->first_);
  } catch (const cv::Exception&) {
    s->first_.release();
  }
  if (!s->capture_.isOpened() || s->first_.empty())
    return Error{"camera footage " + path + ": cannot be read as video"};
  const double fps = s->capture_.get(cv::CAP_PROP_FPS);
  if (fps > 0 && fps < 1000) s->fps_ = fps;
  const fs::path p(path);
  auto k = IntrinsicsFor(s->first_.cols, s->first_.rows,
                         {options.calibration, path + ".camera.json", (p.parent_path() / "camera.json").string()},
                         !options.calibration.empty(), options.fieldOfView);
  if (!k) return Error{k.error()};
  s->intrinsics_ = k->intrinsics;
  s->origin_ = k->origin;
  return std::unique_ptr<CameraReader>(std::move(s));
}

Result<CameraFrame> VideoFileSource::Read() {
  if (end_) return Error{"camera " + name_ + ": end of footage"};
  cv::Mat m;
  if (!first_.empty()) {
    m = first_;
    first_ = cv::Mat();
  } else {
    bool ok = false;
    try {
      ok = capture_.read(m);
    } catch (const cv::Exception&) {
      ok = false;
    }
    if (!ok || m.empty()) {
      end_ = true;
      return Error{"camera " + name_ + ": end of footage"};
    }
  }
  return Deliver(m, static_cast<double>(next_) / fps_);
}

Result<std::unique_ptr<CameraReader>> PictureFolderSource::Open(const std::string& folder,
                                                                const CameraOptions& options) {
  auto s = std::make_unique<PictureFolderSource>();
  s->name_ = folder;
  std::vector<std::pair<long long, std::string>> numbered;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".bmp") continue;
    // The picture's number: the last run of digits in its name.
    const std::string stem = entry.path().stem().string();
    size_t end = stem.find_last_of("0123456789");
    if (end == std::string::npos) continue;
    size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(stem[begin - 1]))) --begin;
    const std::string digits = stem.substr(begin, end - begin + 1).substr(0, 15);
    numbered.emplace_back(std::stoll(digits), entry.path().string());
  }
  if (numbered.empty()) return Error{"camera pictures " + folder + ": no numbered pictures (png, jpg, bmp) in it"};
  std::sort(numbered.begin(), numbered.end());
  for (auto& [n, path] : numbered) s->files_.push_back(path);
  cv::Mat first;
  try {
    first = cv::imread(s->files_[0], cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
  }
  if (first.empty()) return Error{"camera pictures " + folder + ": " + s->files_[0] + " cannot be read as a picture"};
  auto k = IntrinsicsFor(first.cols, first.rows, {options.calibration, (fs::path(folder) / "camera.json").string()},
                         !options.calibration.empty(), options.fieldOfView);
  if (!k) return Error{k.error()};
  s->intrinsics_ = k->intrinsics;
  s->origin_ = k->origin;
  return std::unique_ptr<CameraReader>(std::move(s));
}

Result<CameraFrame> PictureFolderSource::Read() {
  if (AtEnd()) return Error{"camera " + name_ + ": end of footage"};
  const std::string& file = files_[static_cast<size_t>(next_)];
  cv::Mat m;
  try {
    m = cv::imread(file, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
  }
  if (m.empty()) {
    ++next_;
    return Error{"camera " + name_ + ": " + file + " cannot be read as a picture"};
  }
  return Deliver(m, static_cast<double>(next_) / fps_);
}

Result<std::unique_ptr<CameraReader>> V4l2CameraSource::Open(const std::string& device, const CameraOptions& options) {
  const std::string digits = device.substr(std::string("/dev/video").size());
  if (digits.empty() || digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
    return Error{"camera " + device + ": not a V4L2 device name (/dev/videoN)"};
  }
  std::error_code ec;
  if (!fs::exists(device, ec)) return Error{"camera " + device + ": no such device"};
  auto s = std::make_unique<V4l2CameraSource>();
  s->name_ = device;
  cv::Mat first;
  try {
    s->capture_.open(std::stoi(digits), cv::CAP_V4L2);
    if (s->capture_.isOpened()) {
      if (options.width > 0) s->capture_.set(cv::CAP_PROP_FRAME_WIDTH, options.width);
      if (options.height > 0) s->capture_.set(cv::CAP_PROP_FRAME_HEIGHT, options.height);
      for (int i = 0; i < 10 && first.empty(); ++i) s->capture_.read(first);
    }
  } catch (const cv::Exception&) {
    first.release();
  }
  if (!s->capture_.isOpened()) return Error{"camera " + device + ": cannot be opened (not a capture device, or busy)"};
  if (first.empty()) return Error{"camera " + device + ": gives no pictures"};
  const double fps = s->capture_.get(cv::CAP_PROP_FPS);
  if (fps > 0 && fps < 1000) s->fps_ = fps;
  auto k =
      IntrinsicsFor(first.cols, first.rows, {options.calibration}, !options.calibration.empty(), options.fieldOfView);
  if (!k) return Error{k.error()};
  s->intrinsics_ = k->intrinsics;
  s->origin_ = k->origin;
  s->start_ = std::chrono::steady_clock::now();
  return std::unique_ptr<CameraReader>(std::move(s));
}

Result<CameraFrame> V4l2CameraSource::Read() {
  cv::Mat m;
  bool ok = false;
  try {
    ok = capture_.read(m);
  } catch (const cv::Exception&) {
    ok = false;
  }
  const double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!ok || m.empty()) {
    ++failures_;
    return Error{"camera " + name_ + ": no picture (" + std::to_string(failures_) + " failed reads)"};
  }
  return Deliver(m, time);
}

}  // namespace engine
