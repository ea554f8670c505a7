/*
 * Opens a camera reader by the kind of name given, works out intrinsics for its pictures, and
 * hands frames on either directly or through a capture thread. While capturing, the thread is the
 * one that reads: it paces footage against a steady clock and puts each frame into the feed, where
 * readers wait for a newer index. StopCapture ends the thread, closes that feed and prepares a
 * fresh one for the next start.
 */
#include "platform/vision/CameraSource.h"

#include <cassert>
#include <cmath>
#include <filesystem>
#include <optional>

#include "platform/base/Files.h"
#include "platform/vision/detail/FootageSources.h"

namespace engine {

// The first existing file decides: if it cannot be read or has another aspect, that is an error
// and later paths are not tried. Empty paths are skipped, even a required first one.
Result<SourceIntrinsics> IntrinsicsFor(int width, int height, const std::vector<std::string>& calibrations,
                                       bool firstRequired, double fieldOfView) {
  for (size_t i = 0; i < calibrations.size(); ++i) {
    const std::string& path = calibrations[i];
    if (path.empty()) continue;
    if (!files::FileExists(path)) {
      if (i == 0 && firstRequired) return Error{"camera calibration " + path + ": no such file"};
      continue;
    }
    auto k = CameraIntrinsics::Read(path);
    if (!k) return Error{k.error()};
    if (k->width == width && k->height == height) return SourceIntrinsics{*k, path};
    const double a = static_cast<double>(k->width) / k->height, b = static_cast<double>(width) / height;
    // The aspects may differ by 1%. For 1280x720 pictures (1.778), a 1920x1080 calibration is
    // rescaled, while a 1440x1080 one (1.333) is refused.
    if (std::abs(a - b) > 0.01 * b) {
      return Error{path + ": calibrated for " + std::to_string(k->width) + "x" + std::to_string(k->height) +
                   " pictures, the camera gives " + std::to_string(width) + "x" + std::to_string(height)};
    }
    return SourceIntrinsics{k->Resized(width, height), path + " (rescaled)"};
  }
  // Written as a negated range so that NaN is refused too.
  if (!(fieldOfView > 1 && fieldOfView < 179))
    return Error{"the camera's field of view must lie between 1 and 179 degrees"};
  char origin[64];
  std::snprintf(origin, sizeof origin, "field of view %.1f", fieldOfView);
  return SourceIntrinsics{CameraIntrinsics::FromFieldOfView(fieldOfView, width, height), origin};
}

Result<std::unique_ptr<CameraSource>> CameraSource::Open(const std::string& what, const CameraOptions& options) {
  if (what.empty()) return Error{"no camera named"};
  Result<std::unique_ptr<CameraReader>> reader = Error{""};
  std::error_code ec;
  if (what.rfind("/dev/video", 0) == 0) {
    reader = V4l2CameraSource::Open(what, options);
  } else if (std::filesystem::is_directory(what, ec)) {
    // With the error code passed, a path that does not exist yields false instead of throwing, and
    // the video reader then reports on it.
    reader = PictureFolderSource::Open(what, options);
  } else {
    reader = VideoFileSource::Open(what, options);
  }
  if (!reader) return Error{reader.error()};
  return std::make_unique<CameraSource>(std::move(*reader));
}

CameraSource::CameraSource(std::unique_ptr<CameraReader> reader)
    : reader_(std::move(reader)), feed_(std::make_shared<CameraFeed>()) {}

CameraSource::~CameraSource() { StopCapture(); }

Result<CameraFrame> CameraSource::Read() {
  assert(!Capturing());
  return reader_->Read();
}

std::shared_ptr<CameraFeed> CameraSource::StartCapture() {
  if (Capturing()) return feed_;
  // Must come before the thread starts; a flag left set by an earlier StopCapture would end the
  // new capture at once.
  stop_ = false;
  capture_ = std::thread([this] {
    using Clock = std::chrono::steady_clock;
    auto since = [](double seconds) {
      return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    // Footage plays at its own rate from the first frame this capture reads (a capture started
    // again goes on where the footage is, without waiting for the time it has already played);
    // a pause moves the start on by its length.
    std::optional<Clock::time_point> origin;
    while (!stop_) {
      auto frame = reader_->Read();
      if (!frame) {
        if (reader_->AtEnd()) {
          feed_->End();
          // The thread stays joinable after the end of footage, so Capturing() remains true until
          // StopCapture.
          return;
        }
        // A bad frame, or a device that failed a read: try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(reader_->IsLive() ? 5 : 0));
        continue;
      }
      if (!reader_->IsLive()) {
        // If the first frame has time 4.0 and is read at clock 100, the origin is 96 and a frame
        // at 4.04 is due at 100.04. A pause of 2 seconds moves the origin to 98 and that frame to
        // 102.04.
        if (!origin) origin = Clock::now() - since(frame->time);
        while (!stop_) {
          if (paused_) {
            const auto pausedAt = Clock::now();
            while (paused_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *origin += Clock::now() - pausedAt;
            continue;
          }
          if (Clock::now() >= *origin + since(frame->time)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (stop_) break;
      }
      feed_->Put(std::move(*frame));
    }
  });
  return feed_;
}

void CameraSource::StopCapture() {
  if (!capture_.joinable()) return;
  stop_ = true;
  // Joined before the feed is closed and replaced, because the thread uses feed_ itself.
  capture_.join();
  feed_->Close();
  feed_ = std::make_shared<CameraFeed>();
}

std::optional<CameraFrame> CameraFeed::WaitNewer(int64_t after, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return closed_ || ended_ || latest_.index > after; });
  // The empty initial frame has index -1, so passing -1 waits for the first real one. A last frame
  // not yet seen is still returned after End, but not after Close.
  if (closed_ || latest_.index <= after) return std::nullopt;
  return latest_;
}

bool CameraFeed::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void CameraFeed::Put(CameraFrame frame) {
  {
    std::lock_guard lock(mutex_);
    // Replaces the previous frame whether or not it was read: slow readers miss frames instead of
    // delaying the capture.
    latest_ = std::move(frame);
  }
  changed_.notify_all();
}

void CameraFeed::End() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

void CameraFeed::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace engine
