/*
 * Carries HTTP between C++ and the JavaScript host, both as a client and as a small file server. A
 * request enters a shared map and then asks the host to start; the host's callbacks add news to
 * that entry under one mutex, and the C++ owner takes it away. Each piece of news raises a
 * generation count that waiters compare, so the count must be read before the requests are looked
 * at. Erasing the entry is how a request is given up. The server lives in the host under a numeric
 * handle, and C++ reaches it with blocking calls.
 */
#include "platform/web/NodeHttp.h"

#include <emscripten.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// The JavaScript inside EM_ASM blocks is the host's code, which clang-format would mangle: each
// block is kept out of its reach.
namespace engine::web {

namespace {

// Requests under way, by the id the host knows them by. The host's callbacks (below, on the
// main runtime thread) add to them; their C++ owners take from them. A request given up is
// removed, and the host's next callback for it tells the host to drop it.
struct Exchange {
  // Accumulates over the callbacks. Take empties only the body, so the flags, the status and the
  // total stay readable on later takes.
  HttpProgress news;
};

// Guards the map, the id counter and the generation. The host's callbacks take it on the main
// runtime thread, so holding it for long would stall the host's event loop.
std::mutex g_mutex;
std::condition_variable g_changed;
std::map<int, Exchange> g_exchanges;
int g_nextId = 1;
uint64_t g_generation = 1;  // moves on with every piece of news and every wake-up

// The block that reads this text runs later on another thread, when the caller's string may be
// gone, so it needs a copy of its own. It comes from malloc because the JavaScript side releases
// it with _free.
char* Copy(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

}  // namespace engine::web

// Called by the host on the main runtime thread. Each answers whether the request is still
// wanted (0: the host destroys it).
extern "C" {

EMSCRIPTEN_KEEPALIVE int guide_http_connected(int id) {
  using namespace engine::web;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_exchanges.find(id);
  // Cancel erases the entry, so a missing id means that nobody wants the request any more.
  if (it == g_exchanges.end()) return 0;
  it->second.news.connected = true;
  ++g_generation;
  g_changed.notify_all();
  return 1;
}

EMSCRIPTEN_KEEPALIVE int guide_http_head(int id, int status, double length, const char* location, const char* etag,
                                         const char* lastModified) {
  using namespace engine::web;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_exchanges.find(id);
  if (it == g_exchanges.end()) return 0;
  HttpProgress& n = it->second.news;
  n.headers = true;
  n.status = status;
  // The length crosses from JavaScript as a double, which holds whole numbers exactly up to 2^53.
  // The host passes -1 when there was no Content-Length.
  n.length = static_cast<int64_t>(length);
  n.location = location ? location : "";
  n.etag = etag ? etag : "";
  n.lastModified = lastModified ? lastModified : "";
  ++g_generation;
  g_changed.notify_all();
  return 1;
}

EMSCRIPTEN_KEEPALIVE int guide_http_data(int id, const uint8_t* data, int size) {
  using namespace engine::web;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_exchanges.find(id);
  if (it == g_exchanges.end()) return 0;
  HttpProgress& n = it->second.news;
  // The bytes are copied because the host frees its buffer as soon as this returns. Chunks that
  // arrive between two takes join up in order: 1000 and then 500 bytes give a body of 1500.
  n.body.insert(n.body.end(), data, data + size);
  n.received += size;
  ++g_generation;
  g_changed.notify_all();
  return 1;
}

EMSCRIPTEN_KEEPALIVE void guide_http_end(int id, const char* error) {
  using namespace engine::web;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_exchanges.find(id);
  // A request that was given up can still raise an error or an end in the host; with its entry
  // gone, that is dropped here.
  if (it == g_exchanges.end()) return;
  HttpProgress& n = it->second.news;
  n.done = true;
  n.error = error ? error : "";
  ++g_generation;
  g_changed.notify_all();
}

}  // extern "C"

namespace engine::web {

HttpRequest::HttpRequest(const std::string& url, const std::vector<std::string>& headers) {
  std::string lines;
  for (const std::string& h : headers) {
    // The lines are joined with a line break for the trip to the host, so a header holding one
    // would arrive as two. Such a header is left out and the request goes on without it.
    if (h.find('\n') != std::string::npos || h.find('\r') != std::string::npos) continue;
    lines += h;
    lines += '\n';
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    id_ = g_nextId++;
    // The entry must exist before the host is asked to start: a callback that found no entry would
    // answer 0 and the request would be dropped.
    g_exchanges[id_];
  }
  // The host frees the copy of the URL once it has read it.
  // clang-format off
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        const url = UTF8ToString($0);
        const id = $1;
        _free($0);
        // The caller's headers, "Name: value" a line each.
        const headers = {};
        for (const line of UTF8ToString($2).split('\n')) {
          // Only the first colon splits, so a value may hold colons itself. Lines without a name
          // are skipped, among them the empty piece after the last line break.
          const colon = line.indexOf(':');
          if (colon > 0) headers[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
        }
        _free($2);
        const text = (s) => {
          const n = lengthBytesUTF8(s) + 1;
          const p = _malloc(n);
          stringToUTF8(s, p, n);
          return p;
        };
        Module.guideRequests = Module.guideRequests || new Map();
        const end = (error) => {
          Module.guideRequests.delete(id);
          if (!error) {
            // A null error means success. An empty string is falsy in JavaScript, so end("") from
            // a completed response comes this way too.
            _guide_http_end(id, 0);
            return;
          }
          const n = lengthBytesUTF8(error) + 1;
          const p = _malloc(n);
          stringToUTF8(error, p, n);
          _guide_http_end(id, p);
          _free(p);
        };
        if (!ENVIRONMENT_IS_NODE) {
          // Outside node there is no http module to require, so the page's fetch function does the
          // work and reports its end through the same closure.
          Module.guideFetch(id, url, headers, end);
          return;
        }
        let req;
        try {
          const lib = require(url.startsWith('https:') ? 'https' : 'http');
          req = lib.get(url, {headers : Object.assign({'User-Agent' : 'guide-engine/1'}, headers)}, (res) => {
            const length = res.headers['content-length'];
            const p = text(res.headers['location'] || "");
            const tag = text(res.headers['etag'] || "");
            const modified = text(res.headers['last-modified'] || "");
            const wanted = _guide_http_head(id, res.statusCode, length === undefined ? -1 : Number(length), p, tag, modified);
            _free(p);
            _free(tag);
            _free(modified);
            if (!wanted) {
              // The request was cancelled before its headers came. Returning here also keeps the
              // body handlers from being attached.
              Module.guideRequests.delete(id);
              req.destroy();
              return;
            }
            res.on('data', (chunk) => {
              const q = _malloc(chunk.length);
              HEAPU8.set(chunk, q);
              const more = _guide_http_data(id, q, chunk.length);
              _free(q);
              if (!more) {
                Module.guideRequests.delete(id);
                req.destroy();
              }
            });
            res.on('end', () => end(""));
            res.on('error', (e) => end(String(e.code || e.message)));
          });
          // Node's agent may hand over a socket that is already connected, and its 'connect' event
          // will not fire again. That case is reported at once, otherwise the connect time-out
          // would run on until the headers came.
          req.on('socket', (socket) => {
            if (!socket.connecting) {
              _guide_http_connected(id);
            } else {
              socket.once('connect', () => _guide_http_connected(id));
            }
          });
          req.on('error', (e) => end(String(e.code || e.message)));
          Module.guideRequests.set(id, req);
        } catch (e) {
          // An unusable URL makes the call throw instead of raising an 'error' event. Without this
          // the entry would stay without an end and its owner would wait for one.
          end(String(e.code || e.message));
        }
      },
      Copy(url), id_, Copy(lines));
  // clang-format on
}

HttpRequest::~HttpRequest() { Cancel(); }

HttpProgress HttpRequest::Take() {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_exchanges.find(id_);
  if (it == g_exchanges.end()) {
    // After Cancel there is no entry left. Reporting a finished request with an error lets a
    // caller that loops until done come to an end.
    HttpProgress gone;
    gone.done = true;
    gone.error = "ECANCELED";
    return gone;
  }
  HttpProgress& n = it->second.news;
  HttpProgress out = n;
  n.body.clear();
  return out;
}

void HttpRequest::Cancel() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the call that removes the entry goes on to tell the host, so the destructor after an
    // explicit Cancel does nothing more.
    if (g_exchanges.erase(id_) == 0) return;
  }
  // clang-format off
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        const req = Module.guideRequests && Module.guideRequests.get($0);
        if (req) {
          // The host is told even though its next callback would be refused, since a silent
          // connection might not bring one for a long time.
          Module.guideRequests.delete($0);
          if (req.destroy) req.destroy();
          if (req.abort) req.abort();
        }
      },
      id_);
  // clang-format on
}

uint64_t HttpGeneration() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_generation;
}

void WaitForHttp(std::chrono::milliseconds limit, uint64_t since) {
  std::unique_lock<std::mutex> lock(g_mutex);
  // The predicate returns at once if news came before the wait began: with since 7 and the count
  // already at 8 there is no sleep. It also sends spurious wake-ups back to waiting.
  g_changed.wait_for(lock, limit, [since] { return g_generation != since; });
}

void WakeHttpWaiters() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Notifying alone would not do: the waiter's predicate looks at the count, and a wake-up sent
  // before the wait starts would be lost.
  ++g_generation;
  g_changed.notify_all();
}

HttpFileServer::~HttpFileServer() { Stop(); }

Result<int> HttpFileServer::Start(const std::string& root, const std::vector<std::string>& prefixes,
                                  const std::string& host, int port) {
  // A second Start replaces the first server, whose handle would otherwise be overwritten and its
  // port left open.
  Stop();
  std::string joined;
  for (const std::string& p : prefixes) joined += p + "\n";
  // clang-format off
  const int handle = MAIN_THREAD_EM_ASM_INT(
      {
        const http = require('http');
        const fs = require('fs');
        const path = require('path');
        const root = UTF8ToString($0);
        const prefixes = UTF8ToString($1).split('\n').filter((p) => p.length > 0);
        const host = UTF8ToString($2);
        let realRoot;
        try {
          // The root is resolved through its links once, because each requested file is resolved
          // the same way and must then begin with this path and a slash. The slash keeps a
          // neighbour such as /srv/assets2 from passing for /srv/assets.
          realRoot = fs.realpathSync(root);
        } catch (e) {
          return -1;
        }
        const types = new Map([
          [ '.html', 'text/html; charset=utf-8' ], [ '.js', 'text/javascript' ], [ '.css', 'text/css' ],
          [ '.json', 'application/json' ], [ '.png', 'image/png' ], [ '.jpg', 'image/jpeg' ],
          [ '.wasm', 'application/wasm' ]
        ]);
        const counts = new Map();
        const server = http.createServer((req, res) => {
          const missing = () => {
            res.writeHead(404, {'Content-Type' : 'text/plain'});
            res.end('not found');
          };
          let p;
          try {
            // Only the path is kept, without the query, and it is decoded before the checks below,
            // so that an encoded slash in "..%2F" is seen as the separator it becomes. A malformed
            // escape throws and gets the 404.
            p = decodeURIComponent(new URL(req.url, 'http://host').pathname);
          } catch (e) {
            return missing();
          }
          if (req.method === 'GET') counts.set(p, (counts.get(p) || 0) + 1);
          if ((req.method !== 'GET' && req.method !== 'HEAD') || p.includes(String.fromCharCode(0)) || p.split('/').includes('..') ||
              !prefixes.some((x) => p.startsWith(x))) {
            return missing();
          }
          fs.realpath(path.join(realRoot, p), (err, real) => {
            if (err || !real.startsWith(realRoot + '/')) return missing();
            fs.stat(real, (e, st) => {
              if (e || !st.isFile()) return missing();
              // As the native asset server: a strong ETag of the file's bytes and "no-cache", and a
              // 304 without a body for a request whose If-None-Match names it.
              fs.readFile(real, (re, bytes) => {
                if (re) return missing();
                const tag = '"' + require('crypto').createHash('sha256').update(bytes).digest('hex').slice(0, 16) + '"';
                const asked = String(req.headers['if-none-match'] || "").split(',').map((t) => {
                  t = t.trim();
                  return t.startsWith('W/') ? t.slice(2) : t;
                });
                if (asked.includes(tag) || asked.includes('*')) {
                  // The comparison is weak: a W/ prefix was stripped from each listed tag, and "*"
                  // matches whatever the file holds.
                  res.writeHead(304, {'ETag' : tag, 'Cache-Control' : 'no-cache'});
                  return res.end();
                }
                res.writeHead(200, {
                  'Content-Length' : bytes.length,
                  'Content-Type' : types.get(path.extname(real)) || 'application/octet-stream',
                  'ETag' : tag,
                  'Cache-Control' : 'no-cache'
                });
                res.end(req.method === 'HEAD' ? undefined : bytes);
              });
            });
          });
        });
        Module.guideServers = Module.guideServers || new Map();
        Module.guideNextServer = (Module.guideNextServer || 0) + 1;
        const handle = Module.guideNextServer;
        Module.guideServers.set(handle, {server : server, counts : counts, failed : ""});
        server.on('error', (e) => { Module.guideServers.get(handle).failed = String(e.code || e.message); });
        server.listen($3, host);
        return handle;
      },
      root.c_str(), joined.c_str(), host.c_str(), port);
  // clang-format on
  if (handle < 0) return Error{root + ": no such folder"};
  // The host binds when its event loop next runs: wait for the port (or the failure).
  for (;;) {
    // clang-format off
    const int got = MAIN_THREAD_EM_ASM_INT(
        {
          const s = Module.guideServers.get($0);
          if (s.failed) return -1;
          const a = s.server.address();
          return a ? a.port : 0;
        },
        handle);
    // clang-format on
    if (got > 0) {
      // Set only once the port is known, so Running is true only after a successful listen.
      handle_ = handle;
      return got;
    }
    if (got < 0) {
      // clang-format off
      MAIN_THREAD_EM_ASM({ Module.guideServers.delete($0); }, handle);
      // clang-format on
      return Error{"cannot listen on " + host + ":" + std::to_string(port)};
    }
    // Each look is a separate call, which leaves the host's event loop free to bind in between.
    // Start must therefore run on another thread than the host's, or the loop could not turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void HttpFileServer::Stop() {
  if (!handle_) return;
  // clang-format off
  MAIN_THREAD_EM_ASM(
      {
        const s = Module.guideServers.get($0);
        if (s) {
          s.server.close();
          // Closing alone only refuses new connections, while kept-alive ones would linger. Older
          // node versions lack this method, hence the test.
          if (s.server.closeAllConnections) s.server.closeAllConnections();
          Module.guideServers.delete($0);
        }
      },
      handle_);
  // clang-format on
  handle_ = 0;
}

// The path is compared in its decoded form without a query. GETs are counted before the file is
// looked up, so those answered with 404 or 304 are included; HEAD requests are not.
size_t HttpFileServer::RequestCount(const std::string& path) const {
  if (!handle_) return 0;
  // clang-format off
  return static_cast<size_t>(MAIN_THREAD_EM_ASM_INT(
      { return Module.guideServers.get($0).counts.get(UTF8ToString($1)) || 0; }, handle_, path.c_str()));
  // clang-format on
}

size_t HttpFileServer::TotalRequests() const {
  if (!handle_) return 0;
  // clang-format off
  return static_cast<size_t>(MAIN_THREAD_EM_ASM_INT(
      {
        let n = 0;
        for (const v of Module.guideServers.get($0).counts.values()) n += v;
        return n;
      },
      handle_));
  // clang-format on
}

}  // namespace engine::web
