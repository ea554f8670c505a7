// The camera readers' decoder in the WebAssembly build, which has no video decoder of its own:
//   - a video file "X" is read from "X.y4m.gz", its frames as the native build's decoder gave
//     them, in grey (the tracker sees grey: the three equal channels given back here turn into
//     the very same grey), written when the site is built (tools/webfootage);
//   - a PNG picture is decoded with libpng.
// There is no camera device: the browser's camera comes through getUserMedia instead.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/vision/PictureLimits.h"
#include "platform/vision/detail/FootageSources.h"

namespace engine {

struct PictureDecoder::Impl {
  gzFile file = nullptr;
  int width = 0, height = 0;
  double fps = 0;
  cv::Mat png;  // a picture, given once
  bool pngGiven = false;

  ~Impl() {
    if (file) gzclose(file);
  }

  // "YUV4MPEG2 W960 H540 F100:1 ... Cmono XGUIDE_FPS=100"
  bool ReadHeader() {
    char line[512];
    if (!gzgets(file, line, sizeof line) || std::strncmp(line, "YUV4MPEG2 ", 10) != 0) return false;
    bool mono = false;
    double exactFps = 0;
    for (char* t = std::strtok(line + 10, " \n"); t; t = std::strtok(nullptr, " \n")) {
      if (t[0] == 'W') width = std::atoi(t + 1);
      if (t[0] == 'H') height = std::atoi(t + 1);
      if (t[0] == 'F') {
        int num = 0, den = 0;
        if (std::sscanf(t + 1, "%d:%d", &num, &den) == 2 && num > 0 && den > 0) fps = static_cast<double>(num) / den;
      }
      if (t[0] == 'C') mono = std::strcmp(t + 1, "mono") == 0;
      if (std::strncmp(t, "XGUIDE_FPS=", 11) == 0) exactFps = std::strtod(t + 11, nullptr);
    }
    if (exactFps > 0) fps = exactFps;
    return mono && width > 0 && height > 0;
  }
};

PictureDecoder::PictureDecoder() : impl_(std::make_unique<Impl>()) {}
PictureDecoder::~PictureDecoder() = default;

Status PictureDecoder::OpenFile(const std::string& path, const std::string& what) {
  impl_ = std::make_unique<Impl>();
  const bool png = path.size() > 4 &&
                   (path.compare(path.size() - 4, 4, ".png") == 0 || path.compare(path.size() - 4, 4, ".PNG") == 0);
  if (png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return Error{""};
    if (auto st = CheckPictureSize(image.width, image.height, what); !st) {
      png_image_free(&image);
      return st;
    }
    image.format = PNG_FORMAT_BGR;
    cv::Mat m(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3);
    if (!png_image_finish_read(&image, nullptr, m.data, static_cast<png_int_32>(m.step), nullptr)) return Error{""};
    impl_->png = m;
    return Status::Ok();
  }
  impl_->file = gzopen((path + ".y4m.gz").c_str(), "rb");
  if (!impl_->file || !impl_->ReadHeader()) return Error{""};
  return CheckPictureSize(impl_->width, impl_->height, what);
}

Status PictureDecoder::OpenDevice(const std::string& device, int, int) {
  return Error{"camera " + device +
               ": cannot be opened (no camera devices in this build: the browser's camera comes through getUserMedia)"};
}

bool PictureDecoder::Read(cv::Mat& bgr) {
  Impl& m = *impl_;
  if (!m.png.empty()) {
    if (m.pngGiven) return false;
    m.pngGiven = true;
    bgr = m.png;
    return true;
  }
  if (!m.file) return false;
  char line[64];
  if (!gzgets(m.file, line, sizeof line) || std::strncmp(line, "FRAME", 5) != 0) return false;
  cv::Mat grey(m.height, m.width, CV_8UC1);
  const unsigned size = static_cast<unsigned>(m.width) * static_cast<unsigned>(m.height);
  if (gzread(m.file, grey.data, size) != static_cast<int>(size)) return false;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  return true;
}

double PictureDecoder::FrameRate() const { return impl_->fps; }

}  // namespace engine
