#include "platform/web/BrowserCamera.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Value.h"

namespace engine {

namespace {

constexpr const char* kCameraPermission = "android.permission.CAMERA";

// The page's frames: it writes into `writing`, hands it over as `ready`; the reader takes the
// ready one as its own (`reading`). Three buffers, so that neither side waits on the other.
struct Feed {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint8_t> writing, ready, reading;
  int width = 0, height = 0;
  int readyWidth = 0, readyHeight = 0;
  double readyTime = 0;
  int64_t readyIndex = -1;
  // The ready frame is a camera's luma of limited range (16-235), stretched to 0-255 when read.
  bool readyLimited = false;
  // The page's answer to opening the camera: -1 while none.
  int answer = -1;
  int trackWidth = 0, trackHeight = 0;
  double trackFieldOfView = 0;
  double pageMs = 0, readMs = 0;
  int64_t frames = 0;
};

Feed& TheFeed() {
  static Feed* feed = new Feed;
  return *feed;
}

// Grey levels as they are, and a limited-range luma (16 black, 235 white) stretched to the full
// range, the grey that the WebGL path's colour conversion gives for the same frame.
const std::array<uint8_t, 256>& Identity() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return t;
  }();
  return table;
}
const std::array<uint8_t, 256>& LimitedToFull() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      t[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp((i - 16) * 255 / 219.0 + 0.5, 0.0, 255.0));
    }
    return t;
  }();
  return table;
}

}  // namespace

}  // namespace engine

extern "C" {

// A buffer of width x height grey bytes for the page's next frame.
EMSCRIPTEN_KEEPALIVE uint8_t* guide_camera_buffer(int width, int height) {
  engine::Feed& f = engine::TheFeed();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.width = width;
  f.height = height;
  f.writing.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  return f.writing.data();
}

// The buffer holds a new frame (taken at `ms` on the page's clock; `pageMs` its cost there): grey,
// or with `limitedLuma` a camera's luma plane of limited range.
EMSCRIPTEN_KEEPALIVE void guide_camera_frame(double ms, double pageMs, int limitedLuma) {
  engine::Feed& f = engine::TheFeed();
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.ready.swap(f.writing);
    f.readyWidth = f.width;
    f.readyHeight = f.height;
    f.readyTime = ms / 1000.0;
    ++f.readyIndex;
    f.readyLimited = limitedLuma != 0;
    f.pageMs = pageMs;
  }
  f.changed.notify_all();
}

// The page's answer to opening the camera, with the track's settings (0 where not given).
EMSCRIPTEN_KEEPALIVE void guide_camera_answer(int granted, int width, int height, double fieldOfView) {
  engine::Feed& f = engine::TheFeed();
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    f.answer = granted ? 1 : 0;
    if (granted) {
      f.trackWidth = width;
      f.trackHeight = height;
      f.trackFieldOfView = fieldOfView;
    }
  }
  f.changed.notify_all();
}

}  // extern "C"

namespace engine {

namespace {

// Asks the page to open the camera and waits for its answer (the user's, where the browser asks).
bool OpenOnPage() {
  Feed& f = TheFeed();
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.answer == 1) return true;
    f.answer = -1;
  }
  // clang-format off
  MAIN_THREAD_ASYNC_EM_ASM({ guidePage.openCamera(); });
  // clang-format on
  std::unique_lock<std::mutex> lock(f.mutex);
  f.changed.wait(lock, [&f] { return f.answer >= 0; });
  return f.answer == 1;
}

class BrowserCameraReader : public CameraReader {
 public:
  explicit BrowserCameraReader(double fieldOfView) : fieldOfView_(fieldOfView) {
    name_ = "browser camera";
    SetSize(640, 480, 0);
  }

  Result<CameraFrame> Read() override {
    Feed& f = TheFeed();
    std::unique_lock<std::mutex> lock(f.mutex);
    if (!f.changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return f.readyIndex > lastIndex_; })) {
      return Error{"no camera frame in half a second"};
    }
    const auto start = std::chrono::steady_clock::now();
    f.reading.swap(f.ready);
    const int w = f.readyWidth, h = f.readyHeight;
    CameraFrame frame;
    frame.width = w;
    frame.height = h;
    frame.index = lastIndex_ = f.readyIndex;
    frame.time = f.readyTime;
    if (f.trackWidth > 0 && (f.trackWidth != intrinsics_.width || f.trackHeight != intrinsics_.height)) {
      SetSize(f.trackWidth, f.trackHeight, f.trackFieldOfView);
    }
    std::vector<uint8_t> grey;
    grey.swap(f.reading);
    const bool limited = f.readyLimited;
    lock.unlock();
    auto bgr = std::make_shared<std::vector<uint8_t>>(grey.size() * 3);
    uint8_t* out = bgr->data();
    const std::array<uint8_t, 256>& level = limited ? LimitedToFull() : Identity();
    for (size_t i = 0; i < grey.size(); ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = level[grey[i]];
    frame.bgr = std::move(bgr);
    lock.lock();
    f.reading.swap(grey);
    f.readMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++f.frames;
    return frame;
  }
  bool AtEnd() const override { return false; }
  bool IsLive() const override { return true; }
  double FrameRate() const override { return 30; }
  const char* Kind() const override { return "browser"; }

 private:
  void SetSize(int width, int height, double trackFieldOfView) {
    const double fov = trackFieldOfView > 0 ? trackFieldOfView : fieldOfView_;
    if (auto i = IntrinsicsFor(width, height, {}, false, fov)) {
      intrinsics_ = i->intrinsics;
      origin_ = i->origin;
    }
  }

  double fieldOfView_;
  int64_t lastIndex_ = -1;
};

}  // namespace

Result<std::unique_ptr<CameraSource>> OpenBrowserCamera(double fieldOfView) {
  return std::make_unique<CameraSource>(std::make_unique<BrowserCameraReader>(fieldOfView));
}

double BrowserCameraPageMilliseconds() {
  std::lock_guard<std::mutex> lock(TheFeed().mutex);
  return TheFeed().pageMs;
}
double BrowserCameraReadMilliseconds() {
  std::lock_guard<std::mutex> lock(TheFeed().mutex);
  return TheFeed().readMs;
}
int64_t BrowserCameraFrames() {
  std::lock_guard<std::mutex> lock(TheFeed().mutex);
  return TheFeed().frames;
}

BrowserPermissionService::BrowserPermissionService(Engine& engine, std::string storePath)
    : PermissionService(engine), storePath_(std::move(storePath)) {
  std::error_code ec;
  if (!std::filesystem::exists(storePath_, ec)) return;
  auto doc = Value::ReadJsonFile(storePath_);
  if (!doc || !doc->IsObject()) {
    LogWarning("permissions: " + storePath_ + " does not read as a store (" +
               (doc ? std::string("not an object") : doc.error()) + "); every permission will be asked again");
    return;
  }
  for (const auto& [name, v] : doc->AsObject()) {
    if (v.IsString() && (v.AsString() == "granted" || v.AsString() == "denied")) answers_[name] = v.AsString();
  }
}

std::string BrowserPermissionService::Remembered(const std::string& permission) const {
  auto it = answers_.find(permission);
  return it == answers_.end() ? "" : it->second;
}

void BrowserPermissionService::Remember(const std::string& permission, bool granted) {
  answers_[permission] = granted ? "granted" : "denied";
  Value::Object doc;
  for (const auto& [name, v] : answers_) doc.emplace_back(name, Value(v));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(storePath_).parent_path(), ec);
  if (Status st = files::WriteAllAtomic(storePath_, Value(std::move(doc)).Dump()); !st) {
    LogWarning("permissions: the answer cannot be kept: " + st.error());
  }
}

PermissionAnswer BrowserPermissionService::DoCheck(std::string_view permission) {
  const std::string r = Remembered(std::string(permission));
  if (permission == kCameraPermission && r == "granted") {
    // Granted before: the browser still has to give the camera (it may have been taken back in
    // its settings since).
    if (OpenOnPage()) return PermissionAnswer::Granted;
    Remember(std::string(permission), false);
    return PermissionAnswer::ShouldAsk;
  }
  if (r == "denied") return PermissionAnswer::ShouldAsk;
  return PermissionAnswer::Denied;
}

PermissionAnswer BrowserPermissionService::DoRequest(std::string_view permission) {
  if (permission != kCameraPermission) {
    LogWarning("permissions: the browser has no " + std::string(permission) + "; it is denied");
    return PermissionAnswer::Denied;
  }
  const bool granted = OpenOnPage();
  Remember(std::string(permission), granted);
  return granted ? PermissionAnswer::Granted : PermissionAnswer::Denied;
}

}  // namespace engine
