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
//
// StartPrepared adds work on the body that the requester would otherwise do on the frame
// thread once the request completes (opening and decoding a pack, writing it to a cache): the
// downloader runs it off the frame thread after the body has arrived, and the request completes
// in the same frame as it would without it, with the preparation's value in Prepared(). A
// downloader that has no thread for it runs it on completion. A preparation runs on another
// thread: it may use only what it holds itself, never the engine, the trace or the log, and
// whatever it throws is caught (the request then completes with nothing prepared).
#pragma once

#include <any>
#include <atomic>
#include <functional>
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

// Work on a body that arrived (no transport error, a status below 400): it may take the body
// (Data() is then empty, BodySize() still says what came) and answers what it made of it.
using DownloadPrepare = std::function<std::any(Bytes& body)>;

class DownloadRequest : public Completion {
 public:
  explicit DownloadRequest(std::string url) : url_(std::move(url)) {}

  const std::string& Url() const { return url_; }
  bool Done() const override { return done_; }
  // The body received (also for an error status); empty until done, and when a preparation
  // took it.
  const Bytes& Data() const { return data_; }
  Bytes TakeData() { return std::move(data_); }
  // The size of the body received, also when a preparation took it.
  size_t BodySize() const { return bodySize_; }
  // What the preparation made of the body; empty without one, after a failed transfer, or
  // when it threw.
  std::any& Prepared() { return prepared_; }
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

  // For implementations: publishes the result (main thread). A preparation handed to the
  // request with SetPrepare runs here, on the body of a transfer that worked.
  void Complete(Bytes data, std::string error, long status);
  // Publishes the result of a transfer whose preparation has run already: `bodySize` bytes came,
  // `data` is what the preparation left of them.
  void CompletePrepared(size_t bodySize, Bytes data, std::any prepared, std::string error, long status);
  void SetPrepare(DownloadPrepare prepare) { prepare_ = std::move(prepare); }

 private:
  std::string url_;
  Bytes data_;
  size_t bodySize_ = 0;
  DownloadPrepare prepare_;
  std::any prepared_;
  std::string error_;
  long status_ = 0;
  bool done_ = false;
  std::atomic<bool> cancelled_{false};
};

using DownloadPtr = std::shared_ptr<DownloadRequest>;

// Runs a preparation on `body`; what it throws ends as an empty value.
std::any RunPrepare(const DownloadPrepare& prepare, Bytes& body);

class Downloader : public Service {
 public:
  virtual DownloadPtr Start(std::string url) = 0;
  // Start, with work on the body off the frame thread (see above). This one hands the work to
  // the request, which does it on completion.
  virtual DownloadPtr StartPrepared(std::string url, DownloadPrepare prepare);
  virtual const DownloadSettings& Settings() const = 0;
};

}  // namespace engine
