// Camera input as a platform service: where the vision tracker's frames come from. Three kinds
// of reader, chosen by what is named:
//   - "/dev/videoN": a V4L2 camera, read through FFmpeg's libavdevice (live: frames come at the
//     device's pace);
//   - a folder: its numbered pictures (frame_00000.png, 1.jpg, ...) in the order of their
//     numbers;
//   - anything else: a video file, decoded with FFmpeg.
// Each gives its intrinsics: from a calibration file (CameraOptions::calibration, else
// "<video>.camera.json", else "camera.json" in the folder or beside the video), scaled to the
// frames when the calibration was made at another size of the same aspect, or else a centred
// pinhole of the default field of view.
//
// On the simulated clock the tracker reads the frames itself (Read), each when the engine's time
// has come to the frame's own time. On the real-time clock the source captures on a thread of
// its own (StartCapture): footage paced by its frame rate (and paused on demand), a device as
// fast as it delivers; the newest frame waits in a CameraFeed, which readers share and which
// outlives the source (a reader's thread never touches a source that is gone).
//
// A missing file, a folder without pictures, a device that does not exist or does not open is an
// error of Open; a frame that does not decode or has another size than the first is an error of
// that Read, and the next Read goes on. Made by the program (guide run --camera) or a test and
// handed to the engine with Provide<CameraSource>; the engine owns it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/CameraIntrinsics.h"
#include "platform/base/Result.h"
#include "platform/scene/Engine.h"

namespace engine {

// One camera frame: 8-bit blue, green, red per pixel, rows from the top.
struct CameraFrame {
  int width = 0;
  int height = 0;
  int64_t index = -1;  // frames since the source opened
  double time = 0;     // seconds since the source opened (its own clock: index / rate for footage)
  std::shared_ptr<const std::vector<uint8_t>> bgr;
};

struct CameraOptions {
  std::string calibration;  // a calibration file; empty: looked for beside the footage
  double fieldOfView = 60;  // vertical degrees, when there is no calibration
  int width = 0;            // a device's picture size to ask for; 0: its default
  int height = 0;
};

// One kind of camera input. Read and the rest are called from one thread at a time.
class CameraReader {
 public:
  virtual ~CameraReader() = default;
  // The next frame. At the end of footage: an error, and AtEnd() is true from then on.
  virtual Result<CameraFrame> Read() = 0;
  virtual bool AtEnd() const = 0;
  virtual bool IsLive() const = 0;
  virtual double FrameRate() const = 0;
  virtual const char* Kind() const = 0;  // "video", "pictures", "device", ...
  const CameraIntrinsics& Intrinsics() const { return intrinsics_; }
  const std::string& Name() const { return name_; }
  const std::string& IntrinsicsOrigin() const { return origin_; }

 protected:
  std::string name_;
  CameraIntrinsics intrinsics_;
  std::string origin_;
};

// The newest captured frame, shared by the capture thread and the readers of it.
class CameraFeed {
 public:
  // Waits up to `timeout` for a frame with an index above `after`; none on time-out, at the end
  // of footage, or once the feed is closed.
  std::optional<CameraFrame> WaitNewer(int64_t after, std::chrono::milliseconds timeout);
  bool Ended() const;
  void Put(CameraFrame frame);
  void End();
  void Close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  CameraFrame latest_;
  bool ended_ = false;
  bool closed_ = false;
};

class CameraSource final : public Service {
 public:
  static Result<std::unique_ptr<CameraSource>> Open(const std::string& what, const CameraOptions& options = {});
  explicit CameraSource(std::unique_ptr<CameraReader> reader);
  ~CameraSource() override;

  // The next frame, read now (the simulated clock's way); not while capturing.
  Result<CameraFrame> Read();
  bool AtEnd() const { return reader_->AtEnd(); }
  bool IsLive() const { return reader_->IsLive(); }
  double FrameRate() const { return reader_->FrameRate(); }
  const char* Kind() const { return reader_->Kind(); }
  const CameraIntrinsics& Intrinsics() const { return reader_->Intrinsics(); }
  const std::string& Name() const { return reader_->Name(); }
  const std::string& IntrinsicsOrigin() const { return reader_->IntrinsicsOrigin(); }

  // Captures on a thread of its own from now on (again: the same feed); errors of single frames
  // are skipped. StopCapture (or the destructor) ends it and closes the feed.
  std::shared_ptr<CameraFeed> StartCapture();
  void StopCapture();
  bool Capturing() const { return capture_.joinable(); }
  // Footage being captured waits where it is while paused and goes on from there (at its rate)
  // when resumed; a live camera is not paused (it gives its pictures as they come).
  void PauseCapture(bool paused) { paused_ = paused; }

 private:
  std::unique_ptr<CameraReader> reader_;
  std::shared_ptr<CameraFeed> feed_;
  std::thread capture_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
};

struct SourceIntrinsics {
  CameraIntrinsics intrinsics;
  std::string origin;  // the calibration file, or "field of view N"
};

// The intrinsics for pictures of `width` x `height`: from the first of `calibrations` that
// exists (with `firstRequired`, the first must), rescaled if it was made at another size of the
// same aspect, else from the field of view.
Result<SourceIntrinsics> IntrinsicsFor(int width, int height, const std::vector<std::string>& calibrations,
                                       bool firstRequired, double fieldOfView);

}  // namespace engine
