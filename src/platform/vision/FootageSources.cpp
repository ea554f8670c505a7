#include "platform/vision/detail/FootageSources.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <utility>

// The WebAssembly build decodes no video itself: its PictureDecoder (platform/web) reads the
// frames that this one decoded when the site was built.
#if !defined(__EMSCRIPTEN__)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#endif

#include "platform/base/Files.h"
#include "platform/vision/PictureLimits.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

#if !defined(__EMSCRIPTEN__)
// FFmpeg's V4L2 input, from libavdevice, loaded on the first device opened: a program that only
// plays footage does not load the device libraries. Null when they are not there.
const AVInputFormat* V4l2Input(std::string& why) {
  static std::once_flag once;
  static const AVInputFormat* input = nullptr;
  static std::string error;
  std::call_once(once, [] {
    const std::string lib = "libavdevice.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
      error = lib + " is not installed (" + dlerror() + ")";
      return;
    }
    auto registerAll = reinterpret_cast<void (*)()>(dlsym(handle, "avdevice_register_all"));
    if (registerAll) registerAll();
    input = av_find_input_format("video4linux2");
    if (!input) error = lib + " has no V4L2 input";
  });
  why = error;
  return input;
}
#endif

// FFmpeg writes its own lines to the terminal beside ours ("moov atom not found"). Its log is
// kept instead, the newest error of each thread, and an opening that fails names it as its
// reason; whatever it says of frames that fail later, the reader reports in its own words.
thread_local std::string t_ffmpegError;

#if !defined(__EMSCRIPTEN__)
void KeepFfmpegLine(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512] = {};
  int prefix = 0;  // without "[mov,mp4,... @ 0x...]"
  av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
  std::string text(line);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty()) t_ffmpegError = std::move(text);
}

void KeepFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(KeepFfmpegLine); });
  t_ffmpegError.clear();
}
#endif  // !defined(__EMSCRIPTEN__)

// " (what FFmpeg said)" of the latest failure on this thread, or "".
std::string FfmpegReason() {
  std::string why = std::exchange(t_ffmpegError, {});
  return why.empty() ? why : " (" + why + ")";
}

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The colour picture as three 8-bit channels; empty when it is none.
cv::Mat ToBgr(const cv::Mat& m) {
  // Three channels come back as the same Mat, sharing pixels with m; two channels match none of
  // the cases and leave out empty.
  if (m.empty() || m.depth() != CV_8U) return {};
  if (m.channels() == 3) return m;
  cv::Mat out;
  if (m.channels() == 1) cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
  if (m.channels() == 4) cv::cvtColor(m, out, cv::COLOR_BGRA2BGR);
  return out;
}

}  // namespace

#if !defined(__EMSCRIPTEN__)
struct PictureDecoder::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* convert = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int stream = -1;
  bool live = false;
  bool draining = false;

  ~Impl() {
    // Each of these calls accepts a null pointer, so an Impl whose opening failed halfway is freed
    // the same way.
    sws_freeContext(convert);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  // The stream's decoder, after the picture size has been checked as far as the container or
  // device says it before anything is decoded. An error names the size when that is what is
  // refused; else it is empty and the caller says what could not be read.
  Status Start(const std::string& what) {
    auto checkStreams = [&]() -> Status {
      for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO || p->width <= 0 || p->height <= 0) continue;
        if (auto st = CheckPictureSize(p->width, p->height, what); !st) return st;
      }
      return Status::Ok();
    };
    if (auto st = checkStreams(); !st) return st;
    // Probing decodes a frame or two: those are bounded too, so a stream whose size only its
    // frames tell cannot make the probe allocate what the checks would refuse.
    std::vector<AVDictionary*> probe(format->nb_streams, nullptr);
    for (AVDictionary*& d : probe) av_dict_set_int(&d, "max_pixels", VisionPictureLimit::kMaxPixels, 0);
    const int probed = avformat_find_stream_info(format, probe.empty() ? nullptr : probe.data());
    for (AVDictionary*& d : probe) av_dict_free(&d);
    if (probed < 0) return Error{""};
    if (auto st = checkStreams(); !st) return st;
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return Error{""};
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0) return Error{""};
    codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // A frame larger than the stream said is refused by the decoder, not allocated.
    codec->max_pixels = VisionPictureLimit::kMaxPixels;
    if (avcodec_open2(codec, decoder, nullptr) < 0) return Error{""};
    return Status::Ok();
  }

  // The decoded frame as BGR, as the tracker and the window take it.
  bool Convert(cv::Mat& bgr) {
    const int w = frame->width, h = frame->height;
    if (!WithinPictureLimit(w, h)) return false;
    convert = sws_getCachedContext(convert, w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGR24,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!convert) return false;
    bgr.create(h, w, CV_8UC3);
    uint8_t* planes[1] = {bgr.data};
    const int strides[1] = {static_cast<int>(bgr.step)};
    sws_scale(convert, frame->data, frame->linesize, 0, h, planes, strides);
    return true;
  }
};

PictureDecoder::PictureDecoder() : impl_(std::make_unique<Impl>()) {}
PictureDecoder::~PictureDecoder() = default;

Status PictureDecoder::OpenFile(const std::string& path, const std::string& what) {
  KeepFfmpegLog();
  impl_ = std::make_unique<Impl>();
  if (avformat_open_input(&impl_->format, path.c_str(), nullptr, nullptr) < 0) return Error{""};
  return impl_->Start(what);
}

Status PictureDecoder::OpenDevice(const std::string& device, int width, int height) {
  KeepFfmpegLog();
  impl_ = std::make_unique<Impl>();
  impl_->live = true;
  auto cannot = [&](const std::string& why) {
    return Error{"camera " + device + ": cannot be opened (not a capture device, or busy: " + why + ")"};
  };
  std::string why;
  const AVInputFormat* input = V4l2Input(why);
  if (!input) return cannot(why);
  AVDictionary* options = nullptr;
  if (width > 0 && height > 0) {
    av_dict_set(&options, "video_size", (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
  }
  const int opened = avformat_open_input(&impl_->format, device.c_str(), input, &options);
  av_dict_free(&options);
  if (opened < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(opened, text, sizeof text);
    return cannot(text);
  }
  if (auto st = impl_->Start("camera " + device + ": a picture"); !st) {
    return st.error().empty() ? cannot("no video stream it can decode") : st;
  }
  return Status::Ok();
}

// Asks the decoder for a frame first and feeds it a packet only when it wants more (EAGAIN),
// because one packet may yield no frame yet or several. At a file's end the null packet makes the
// decoder give out the frames it still holds back; once those are gone avcodec_receive_frame
// reports the end and Read returns false.
bool PictureDecoder::Read(cv::Mat& bgr) {
  Impl& m = *impl_;
  if (!m.codec) return false;
  while (true) {
    const int got = avcodec_receive_frame(m.codec, m.frame);
    if (got == 0) {
      const bool ok = m.Convert(bgr);
      av_frame_unref(m.frame);
      return ok;
    }
    if (got != AVERROR(EAGAIN) || m.draining) return false;
    if (av_read_frame(m.format, m.packet) < 0) {
      // A device that gave nothing this time may give the next; a file's end flushes the decoder.
      if (m.live) return false;
      m.draining = true;
      avcodec_send_packet(m.codec, nullptr);
      continue;
    }
    // A packet the decoder refuses is skipped; the next ones may decode.
    if (m.packet->stream_index == m.stream) avcodec_send_packet(m.codec, m.packet);
    // Packets of other streams, such as sound, are released here too.
    av_packet_unref(m.packet);
  }
}

double PictureDecoder::FrameRate() const {
  const Impl& m = *impl_;
  if (!m.format || m.stream < 0) return 0;
  const AVRational rate = av_guess_frame_rate(m.format, m.format->streams[m.stream], nullptr);
  return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}
#endif  // !defined(__EMSCRIPTEN__)

namespace {

// One picture of a folder; an error says why it cannot be had.
Result<cv::Mat> ReadPicture(const std::string& folder, const std::string& file) {
  const std::string what = "camera pictures " + folder + ": " + file;
  if (auto st = CheckPictureFile(file, what); !st) return Error{st.error()};
  PictureDecoder decoder;
  cv::Mat m;
  if (auto st = decoder.OpenFile(file, what); !st) {
    return Error{st.error().empty() ? what + " cannot be read as a picture" : st.error()};
  }
  if (!decoder.Read(m) || m.empty()) return Error{what + " cannot be read as a picture"};
  return m;
}

}  // namespace

// The index is taken before the checks, so a rejected picture still uses up its number and later
// frames keep their place in time.
Result<CameraFrame> CvCameraSource::Deliver(const cv::Mat& picture, double time) {
  const int64_t index = next_++;
  const cv::Mat bgr = ToBgr(picture);
  if (bgr.empty()) return Error{"camera " + name_ + ": frame " + std::to_string(index) + " is no picture"};
  if (bgr.cols != intrinsics_.width || bgr.rows != intrinsics_.height) {
    return Error{"camera " + name_ + ": frame " + std::to_string(index) + " is " + SizeText(bgr.cols, bgr.rows) +
                 ", the camera's pictures are " + SizeText(intrinsics_.width, intrinsics_.height)};
  }
  // The frame gets its own tightly packed copy, since bgr may share memory with the caller's
  // picture. 640x480 makes 921600 bytes.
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
  // A stream of pictures (a motion JPEG, say) tells its size in its first picture's header.
  const std::string frames = "camera footage " + path + ": a frame";
  if (auto st = CheckPictureFile(path, frames); !st) return Error{st.error()};
  if (auto st = s->capture_.OpenFile(path, frames); !st) {
    return Error{st.error().empty() ? "camera footage " + path + ": cannot be read as video" + FfmpegReason()
                                    : st.error()};
  }
  if (!s->capture_.Read(s->first_))
    return Error{"camera footage " + path + ": cannot be read as video" + FfmpegReason()};
  const double fps = s->capture_.FrameRate();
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
    if (!capture_.Read(m) || m.empty()) {
      end_ = true;
      return Error{"camera " + name_ + ": end of footage"};
    }
  }
  // next_ is still this frame's index here; at 30 fps frame 45 gets 1.5 s.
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
  auto firstPicture = ReadPicture(folder, s->files_[0]);
  if (!firstPicture) return Error{firstPicture.error()};
  const cv::Mat& first = *firstPicture;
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
  auto m = ReadPicture(name_, file);
  if (!m) {
    ++next_;
    return Error{m.error()};
  }
  return Deliver(*m, static_cast<double>(next_) / fps_);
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
  if (auto st = s->capture_.OpenDevice(device, options.width, options.height); !st) return Error{st.error()};
  for (int i = 0; i < 10 && first.empty(); ++i) s->capture_.Read(first);
  if (first.empty()) return Error{"camera " + device + ": gives no pictures"};
  const double fps = s->capture_.FrameRate();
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
  const bool ok = capture_.Read(m);
  const double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!ok || m.empty()) {
    // A failed read uses up no frame index; a good one does not set this count back.
    ++failures_;
    return Error{"camera " + name_ + ": no picture (" + std::to_string(failures_) + " failed reads)"};
  }
  return Deliver(m, time);
}

}  // namespace engine
