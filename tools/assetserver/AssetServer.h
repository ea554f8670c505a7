// The asset server: serves a folder in the server layout over HTTP on a local port — asset
// packs under "/orbel/android/assets/" and panorama pages under "/pano/" — the embedded
// default that the demo and the tests use. Any static web server pointed at the same folder
// serves the same URLs (the folder mirrors the URL paths).
//
// Runs its listener on threads of its own; Start returns once the port is bound (port 0 picks
// a free one). One thread reads the heads of requests for every connection; a connection is
// handed to a worker only once the head of its next request has come whole, so clients that
// send slowly, or nothing, hold no worker. Every answer carries the pages' content security
// policy (kPagePolicy): a page may load only what its own origin serves. Only plain files
// below the two prefixes are served; anything else is a 404, and a path that would step
// elsewhere once decoded (an encoded "/" or "\", a "." or ".." segment) a 400.
//
// Tests can make given paths misbehave (an error status, a body cut short, a stall, other
// bytes, a redirect, a drip of single bytes) to drive the app's failure paths, and can count
// requests and the body bytes sent. Files carry an ETag (their content hash) and a request whose
// If-None-Match names it gets a 304. Made and destroyed by its owner (the program `assetserver`, a test, a benchmark);
// destroying it stops it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace assetserver {

struct Fault {
  enum class Kind { Status, Truncate, Stall, Replace, Redirect, Drip, Endless };
  Kind kind = Kind::Status;
  // Kind::Status: the status answered (with a short text body).
  int status = 500;
  // Kind::Truncate and Kind::Stall: bytes of the file sent before the cut or the stall; the
  // response announces the file's whole length.
  size_t keepBytes = 0;
  // Kind::Replace: the body served instead of the file.
  std::vector<uint8_t> body;
  // Kind::Redirect: where a "302 Found" sends the client (a path of this server or a URL).
  std::string location;
  // Kind::Drip: the file is sent one byte at a time, one byte every `interval` seconds.
  double interval = 1;

  static Fault Status(int status);
  static Fault Truncate(size_t keepBytes);
  static Fault Stall(size_t keepBytes = 0);
  static Fault Replace(std::vector<uint8_t> body);
  static Fault Redirect(std::string location);
  static Fault Drip(double interval);
  // A body without a length that never ends, as fast as the client takes it.
  static Fault Endless();
};

// What one client may cost the server.
struct ServerLimits {
  // Seconds a connection may take to send the head of a request (its request line and
  // headers), counted from the connection or from the end of its previous answer. A client
  // that sends nothing, or a byte now and then, is closed after this.
  double headTimeout = 5;
  // Requests answered at once; more wait for a free worker. A connection waiting for the head
  // of a request holds none.
  size_t threads = 32;
  // Connections waiting for the head of a request; when more wait, the one waiting longest is
  // closed.
  size_t waitingConnections = 512;
};

class AssetServer {
 public:
  static constexpr const char* kAssetPath = "/orbel/android/assets/";
  static constexpr const char* kPanoramaPath = "/pano/";
  // The Content-Security-Policy header of every answer: scripts, styles, pictures, fonts,
  // media, fetches and XHR only from the page's own origin; no plugin, no frame but one of the
  // same origin around it, no worker, no <base>, no form submission.
  static constexpr const char* kPagePolicy =
      "default-src 'self'; object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
      "base-uri 'none'; form-action 'none'; frame-ancestors 'self'";

  // The policy of the web app's own files (ServeSite): its scripts, the program's WebAssembly and
  // workers, fetches, the camera's stream and the tour pages in frames from its own origin only;
  // nothing may frame the app.
  static constexpr const char* kSitePolicy =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; child-src 'self'; "
      "frame-src 'self'; connect-src 'self'; img-src 'self' data: blob:; media-src 'self' blob: mediastream:; "
      "style-src 'self'; manifest-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'";

  explicit AssetServer(std::string root, ServerLimits limits = {});
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  // Binds host:port (0: any free port) and starts serving.
  engine::Status Start(const std::string& host, int port);
  void Stop();
  bool Running() const;

  int Port() const;
  const std::string& Root() const;
  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  // BaseUrl() + "/orbel/android/assets/"
  std::string AssetsUrl() const;

  // The Content-Security-Policy header sent from now on (kPagePolicy at first; empty: none, as
  // a plain static server sends). Before Start.
  void SetPagePolicy(const std::string& policy);

  // Serves the web app (make web's build/web) at "/" beside the city, before Start: every other
  // path than the city's two is a file of `folder` ("/" its index.html), sent compressed where
  // the browser accepts it and a .br or .gz copy lies beside it, with the site's policy
  // (kSitePolicy). From then on every answer, the tour pages' and the packs' too, isolates the
  // page (Cross-Origin-Opener-Policy same-origin, Cross-Origin-Embedder-Policy require-corp,
  // Cross-Origin-Resource-Policy same-origin), which the program's threads need.
  void ServeSite(const std::string& folder);
  const std::string& SiteFolder() const;
  // Hears every answer once sent: the request's method and path, the status. Before Start.
  void SetRequestLog(std::function<void(const std::string& method, const std::string& path, int status)> log);

  // Makes requests for `path` (a URL path, e.g. "/orbel/android/assets/image/a_image.kq")
  // misbehave until cleared.
  void SetFault(const std::string& path, Fault fault);
  void ClearFault(const std::string& path);
  void ClearFaults();
  // GET requests seen for a URL path, and in all.
  size_t RequestCount(const std::string& path) const;
  size_t TotalRequests() const;
  // Body bytes sent of the file at a URL path (a 304 sends none), in all.
  uint64_t BodyBytes(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace assetserver
