// Downloads: the engine's service that fetches the bytes of a URL in the background.
//
// URLs: "http://" and "https://" (the network), "file://" + path (a local file) and
// "jar:file://" + package path + "!/" + entry (an entry of the application package, a zip).
// Redirects are not followed: an answer that sends the client elsewhere (3xx) is a failed
// transfer, so the bytes of one URL can never arrive as another's (and be cached as it).
// Start returns a DownloadRequest at once; a timed task waits for it with
// `co_await engine::Until(request)`. A request completes on the main thread, in a frame after
// the one in which it was started (never inside the call that starts it, local files
// included), before the task phase of that frame. Its result: the bytes received, a transport
// error text ("" when the transfer worked) and the HTTP status (0 for local files).
//
// The program or the test provides the implementation (NetDownloader) to the engine; app code
// reaches it through Engine::Get<Downloader>(). Requests are shared: the downloader and every
// waiter hold one; Cancel drops the transfer and the request never completes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/base/Files.h"
#include "platform/scene/Service.h"
#include "platform/scene/Task.h"

namespace engine {

struct DownloadSettings {
  // Seconds to wait for a connection to be made.
  float connectTimeout = 10;
  // Seconds without a single byte received after which a transfer is given up.
  float stallTimeout = 20;
  // Seconds a whole transfer may take at most (0: no limit beyond the stall time-out).
  float totalTimeout = 600;
  // Largest body accepted, in bytes: an asset pack of a phone app, with room to spare (the
  // packs of a spot are about 1 MB; docs/asset-pack.md states the limit).
  size_t maxBytes = size_t{32} << 20;
  // Slowest transfer accepted: fewer than minBytesPerSecond x speedWindow bytes within a
  // window of speedWindow seconds gives the transfer up (0: no minimum). A server that sends a
  // byte now and then never counts as stalled; this ends it.
  float minBytesPerSecond = 1024;
  float speedWindow = 30;
};

class DownloadRequest : public Completion {
 public:
  explicit DownloadRequest(std::string url) : url_(std::move(url)) {}

  const std::string& Url() const { return url_; }
  bool Done() const override { return done_; }
  // The body received (also for an error status); empty until done.
  const Bytes& Data() const { return data_; }
  Bytes TakeData() { return std::move(data_); }
  // Transport failure ("" when the transfer itself worked).
  const std::string& TransportError() const { return error_; }
  // HTTP status; 0 for local files and when no response came.
  long HttpStatus() const { return status_; }
  // A transport failure or an error status (400 and up).
  bool Failed() const { return !error_.empty() || status_ >= 400; }
  // A text for logs: the transport error, or "HTTP <status>".
  std::string FailureText() const;

  // Gives the transfer up; the request then never completes.
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }

  // For implementations: publishes the result (main thread).
  void Complete(Bytes data, std::string error, long status);

 private:
  std::string url_;
  Bytes data_;
  std::string error_;
  long status_ = 0;
  bool done_ = false;
  std::atomic<bool> cancelled_{false};
};

using DownloadPtr = std::shared_ptr<DownloadRequest>;

class Downloader : public Service {
 public:
  virtual DownloadPtr Start(std::string url) = 0;
  virtual const DownloadSettings& Settings() const = 0;
};

}  // namespace engine
