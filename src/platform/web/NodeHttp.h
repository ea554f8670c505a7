// HTTP in the WebAssembly build under node: requests and a static file server carried out by
// the JavaScript host on the main runtime thread (node's http module), while the engine runs on
// a thread of its own (the program is linked with PROXY_TO_PTHREAD, so that thread never blocks
// the host's event loop). From C++ both are synchronous enough: a request is started, its
// progress is taken when its caller likes and waited for with WaitForHttp; the server's port is
// known when Start returns.
//
// The engine's downloader reaches these through the web wing's transfer layer (WebCurl.cpp);
// the embedded asset server of the program through AssetServer's web implementation. Nothing
// here exists in a native build.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace engine::web {

// What a request has brought since the last Take.
struct HttpProgress {
  bool connected = false;  // the connection to the server stands
  bool headers = false;    // the status line and headers have come
  int status = 0;
  int64_t length = -1;   // Content-Length, -1 when not announced
  std::string location;  // the Location header, if any
  std::string etag;      // the ETag and Last-Modified headers, if any (a copy's validators)
  std::string lastModified;
  std::vector<uint8_t> body;  // the bytes that came since the last Take
  int64_t received = 0;       // body bytes in all
  bool done = false;          // ended: the body is complete, or `error` says why not
  std::string error;          // the host's error code ("ECONNREFUSED", ...), empty when none
};

// One GET request, started at construction, with the caller's `headers` ("Name: value" each,
// such as a cached copy's If-None-Match). Destroying it (or Cancel) gives it up.
class HttpRequest {
 public:
  explicit HttpRequest(const std::string& url, const std::vector<std::string>& headers = {});
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  HttpProgress Take();
  void Cancel();

 private:
  int id_;
};

// A count that moves on with every piece of news of any request and every WakeHttpWaiters.
uint64_t HttpGeneration();
// Waits up to `limit` until the count has moved on from `since` (read before looking at the
// requests, so that no news between the look and the wait is missed).
void WaitForHttp(std::chrono::milliseconds limit, uint64_t since);
void WakeHttpWaiters();

// Serves the plain files of a folder whose URL paths begin with one of `prefixes`, GET and HEAD
// only; anything else, a path with "..", a NUL or a link out of the folder is a 404.
class HttpFileServer {
 public:
  HttpFileServer() = default;
  ~HttpFileServer();
  HttpFileServer(const HttpFileServer&) = delete;
  HttpFileServer& operator=(const HttpFileServer&) = delete;

  // Listens on host:port (0: a free port); the port it got.
  Result<int> Start(const std::string& root, const std::vector<std::string>& prefixes, const std::string& host,
                    int port);
  void Stop();
  bool Running() const { return handle_ != 0; }
  // GET requests answered, per URL path and in all.
  size_t RequestCount(const std::string& path) const;
  size_t TotalRequests() const;

 private:
  int handle_ = 0;
};

}  // namespace engine::web
