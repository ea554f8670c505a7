#include "AssetServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/ContentHash.h"

namespace assetserver {

Fault Fault::Status(int status) {
  Fault f;
  f.kind = Kind::Status;
  f.status = status;
  return f;
}
Fault Fault::Truncate(size_t keepBytes) {
  Fault f;
  f.kind = Kind::Truncate;
  f.keepBytes = keepBytes;
  return f;
}
Fault Fault::Stall(size_t keepBytes) {
  Fault f;
  f.kind = Kind::Stall;
  f.keepBytes = keepBytes;
  return f;
}
Fault Fault::Replace(std::vector<uint8_t> body) {
  Fault f;
  f.kind = Kind::Replace;
  f.body = std::move(body);
  return f;
}

Fault Fault::Redirect(std::string location) {
  Fault f;
  f.kind = Kind::Redirect;
  f.location = std::move(location);
  return f;
}
Fault Fault::Drip(double interval) {
  Fault f;
  f.kind = Kind::Drip;
  f.interval = interval;
  return f;
}
Fault Fault::Endless() {
  Fault f;
  f.kind = Kind::Endless;
  return f;
}

namespace {
// A stalled response gives up by itself after this long, so that no thread waits for ever.
constexpr auto kLongestStall = std::chrono::seconds(60);

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
}  // namespace

namespace {

using SteadyClock = std::chrono::steady_clock;

// The most a request head may hold; a longer one is no request of ours.
constexpr size_t kMostHeadBytes = size_t{64} * 1024;

// A connection between two requests: what it has sent of the next so far.
struct Waiting {
  int fd = -1;
  std::string bytes;
  size_t scanned = 0;  // bytes already searched for the head's end
  size_t served = 0;   // requests answered on the connection
  SteadyClock::time_point due;

  // Whether the head (request line and headers, up to the first empty line) has come whole.
  bool HeadCame() {
    const size_t from = scanned > 3 ? scanned - 3 : 0;
    scanned = bytes.size();
    return bytes.find("\r\n\r\n", from) != std::string::npos || bytes.find("\n\n", from) != std::string::npos;
  }
};

void CloseSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Reads the heads of requests on one thread for every connection (poll), so that a client
// that sends its head slowly, or nothing, costs a socket and no worker: a connection goes to
// a worker only once the head of its next request has come whole, and is closed when that
// takes longer than the head time-out (counted from the connection, or from the end of the
// answer before). When more connections wait than `most`, the one waiting longest is closed.
class HeadReader {
 public:
  using Handoff = std::function<void(Waiting)>;

  HeadReader(double headTimeout, size_t most, Handoff handoff)
      : headTimeout_(std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(headTimeout))),
        most_(std::max<size_t>(1, most)),
        handoff_(std::move(handoff)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~HeadReader() { Stop(); }

  // A connection whose next request is awaited, with what it has sent of it already (any
  // thread). After Stop, it is closed.
  void Add(int fd, std::string bytes, size_t served) {
    Waiting w;
    w.fd = fd;
    w.bytes = std::move(bytes);
    w.served = served;
    w.due = SteadyClock::now() + headTimeout_;
    bool taken = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stopped_) {
        incoming_.push_back(std::move(w));
        taken = true;
      }
    }
    if (!taken) {
      CloseSocket(fd);
      return;
    }
    Wake();
  }

  // Ends the thread and closes every connection still waiting.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    Wake();
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  void Wake() {
    const char byte = 0;
    if (wake_[1] >= 0) [[maybe_unused]]
      auto n = ::write(wake_[1], &byte, 1);
  }

  void Run() {
    std::vector<Waiting> waiting;
    std::vector<pollfd> polled;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) break;
        for (auto& w : incoming_) waiting.push_back(std::move(w));
        incoming_.clear();
      }
      // Bytes of the next request that came with the last one may already hold its head.
      for (auto& w : waiting) {
        if (w.fd >= 0 && !w.bytes.empty() && w.scanned == 0 && w.HeadCame()) HandOff(w);
      }
      Forget(waiting);
      const auto now = SteadyClock::now();
      for (auto& w : waiting) {
        if (w.due <= now) Drop(w);
      }
      Forget(waiting);
      while (waiting.size() > most_) {
        auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                       [](const Waiting& a, const Waiting& b) { return a.due < b.due; });
        Drop(*oldest);
        Forget(waiting);
      }
      auto next = now + std::chrono::seconds(1);
      for (const auto& w : waiting) next = std::min(next, w.due);
      polled.assign(1, pollfd{wake_[0], POLLIN, 0});
      for (const auto& w : waiting) polled.push_back(pollfd{w.fd, POLLIN, 0});
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
      if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(0, wait))) < 0 && errno != EINTR) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (polled[0].revents) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      for (size_t i = 1; i < polled.size(); ++i) {
        if (polled[i].revents) Read(waiting[i - 1]);
      }
      Forget(waiting);
    }
    for (auto& w : waiting) Drop(w);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& w : incoming_) Drop(w);
    incoming_.clear();
  }

  // Takes what the connection has sent; hands it over once its head is whole.
  void Read(Waiting& w) {
    char buf[16 * 1024];
    for (;;) {
      const ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        w.bytes.append(buf, static_cast<size_t>(n));
        if (w.bytes.size() > kMostHeadBytes) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Drop(w);  // closed by the client, or failed
      return;
    }
    if (w.HeadCame()) {
      HandOff(w);
    } else if (w.bytes.size() > kMostHeadBytes) {
      Drop(w);
    }
  }

  void HandOff(Waiting& w) {
    Waiting whole;
    std::swap(whole, w);  // leaves `w` without a socket, to be forgotten
    handoff_(std::move(whole));
  }
  static void Drop(Waiting& w) {
    if (w.fd >= 0) CloseSocket(w.fd);
    w.fd = -1;
  }
  static void Forget(std::vector<Waiting>& waiting) {
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](const Waiting& w) { return w.fd < 0; }),
                  waiting.end());
  }

  const SteadyClock::duration headTimeout_;
  const size_t most_;
  const Handoff handoff_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Waiting> incoming_;
  bool stopped_ = false;
  std::thread thread_;
};

// A connection's socket as httplib reads and writes it for one request, the head of which the
// head reader has read already: those bytes come first, then the socket's.
class BufferedStream : public httplib::Stream {
 public:
  BufferedStream(int sock, std::string bytes, time_t readTimeout, time_t writeTimeout)
      : sock_(sock), bytes_(std::move(bytes)), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  // What was read and not taken (the start of a next request sent along).
  std::string Rest() const { return bytes_.substr(at_); }

  bool is_readable() const override { return at_ < bytes_.size() || Wait(POLLIN, readTimeout_); }
  bool is_writable() const override { return Wait(POLLOUT, writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (at_ < bytes_.size()) {
      const size_t n = std::min(size, bytes_.size() - at_);
      std::memcpy(ptr, bytes_.data() + at_, n);
      at_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!Wait(POLLIN, readTimeout_)) return -1;
    ssize_t n;
    do {
      n = ::recv(sock_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!Wait(POLLOUT, writeTimeout_)) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  bool Wait(short events, time_t seconds) const {
    const auto until = SteadyClock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count();
      if (left <= 0) return false;
      pollfd p{sock_, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
      if (r == 0) return false;
      if (errno != EINTR) return false;
    }
  }

  void Address(bool remote, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* a = reinterpret_cast<sockaddr*>(&addr);
    if ((remote ? ::getpeername(sock_, a, &len) : ::getsockname(sock_, a, &len)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }

  int sock_;
  std::string bytes_;
  size_t at_ = 0;
  time_t readTimeout_;
  time_t writeTimeout_;
};

// httplib's listener hands each connection over as a task: run at once on the listener's
// thread, where it only joins the head reader.
class AtOnce : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// httplib's server, with the heads of requests read by a HeadReader and only whole requests
// answered by its workers.
class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(const ServerLimits& limits) : limits_(limits) {
    new_task_queue = [] { return new AtOnce; };
    // Reuse of an address in TIME_WAIT, but not of a port another server listens on (httplib
    // would share it, and two servers would take turns answering).
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
  }

  // The head reader and the workers, before the listener runs.
  void BeginServing() {
    workers_ = std::make_unique<httplib::ThreadPool>(std::max<size_t>(1, limits_.threads));
    reader_ = std::make_unique<HeadReader>(limits_.headTimeout, limits_.waitingConnections, [this](Waiting w) {
      workers_->enqueue([this, w = std::move(w)]() mutable { Answer(std::move(w)); });
    });
  }
  // After the listener has ended: the connections waiting are closed, the requests taken are
  // answered (their workers finish), then the threads go.
  void EndServing() {
    if (reader_) reader_->Stop();
    if (workers_) workers_->shutdown();
    workers_.reset();
    reader_.reset();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    reader_->Add(sock, {}, 0);
    return true;
  }

  void Answer(Waiting w) {
    BufferedStream stream(w.fd, std::move(w.bytes), read_timeout_sec_, write_timeout_sec_);
    const bool last = w.served + 1 >= keep_alive_max_count_ || !is_running();
    bool closed = false;
    const bool ok = process_request(stream, last, closed, nullptr);
    if (ok && !closed && !last && is_running()) {
      reader_->Add(w.fd, stream.Rest(), w.served + 1);
    } else {
      CloseSocket(w.fd);
    }
  }

  ServerLimits limits_;
  std::unique_ptr<HeadReader> reader_;
  std::unique_ptr<httplib::ThreadPool> workers_;
};

// Whether a request's path stays where it seems to: no encoded separator ("%2F", "%5C": a
// file server that decodes them reads "..%2F" as a step up), no backslash, no "." or ".."
// segment once decoded.
bool PlainPath(const httplib::Request& req) {
  std::string raw = req.target.substr(0, req.target.find('?'));
  std::transform(raw.begin(), raw.end(), raw.begin(), [](unsigned char c) { return std::tolower(c); });
  if (raw.find("%2f") != std::string::npos || raw.find("%5c") != std::string::npos) return false;
  if (req.path.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= req.path.size()) {
    const size_t slash = req.path.find('/', start);
    const std::string segment = req.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// Whether `path` (a URL path as httplib decoded it) names something inside `root` that may go
// out: no NUL (the file system would read a shorter name), and no link that leads outside.
bool Servable(const std::string& root, const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = fs::path(root + path);
  if (!fs::exists(fs::symlink_status(file, ec)) && !fs::exists(file, ec)) return true;  // a plain 404 follows
  const fs::path real = fs::canonical(file, ec);
  if (ec) return false;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return false;
  auto r = real.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++r) {
    if (r == real.end() || *r != *b) return false;
  }
  return true;
}

}  // namespace

struct AssetServer::Impl {
  std::string root;
  ServerLimits limits;
  std::string host = "127.0.0.1";
  int port = 0;
  std::unique_ptr<GuardedServer> server;
  std::thread listener;
  bool running = false;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, Fault> faults;
  std::map<std::string, size_t> counts;
  size_t total = 0;
  std::map<std::string, uint64_t> bodyBytes;  // of files sent whole, per URL path
  std::string site;                           // the web app's folder; empty: none
  std::string policy = kPagePolicy;

  httplib::Server::HandlerResponse PreRoute(const httplib::Request& req, httplib::Response& res);
  httplib::Server::HandlerResponse SiteFile(const httplib::Request& req, httplib::Response& res);
};

// The web app's types; what is not named here is sent as bytes.
const char* SiteType(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {{".html", "text/html; charset=utf-8"},
                                                               {".js", "text/javascript; charset=utf-8"},
                                                               {".css", "text/css; charset=utf-8"},
                                                               {".wasm", "application/wasm"},
                                                               {".json", "application/json"},
                                                               {".webmanifest", "application/manifest+json"},
                                                               {".svg", "image/svg+xml"},
                                                               {".png", "image/png"},
                                                               {".data", "application/octet-stream"}};
  for (const auto& [ext, type] : kTypes) {
    const size_t n = std::strlen(ext);
    if (path.size() > n && path.compare(path.size() - n, n, ext) == 0) return type;
  }
  return "application/octet-stream";
}

httplib::Server::HandlerResponse AssetServer::Impl::SiteFile(const httplib::Request& req, httplib::Response& res) {
  namespace fs = std::filesystem;
  const std::string path = req.path == "/" ? "/index.html" : req.path;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (req.method == "GET") {
      ++counts[req.path];
      ++total;
    }
  }
  std::error_code ec;
  if ((req.method != "GET" && req.method != "HEAD") || !Servable(site, path) || !fs::is_regular_file(site + path, ec)) {
    res.status = 404;
    res.set_content("not found\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  }
  // A compressed copy where the browser takes it.
  const std::string accepted = req.get_header_value("Accept-Encoding");
  std::string file = site + path, encoding;
  for (const auto& [name, ext] : {std::pair<const char*, const char*>{"br", ".br"}, {"gzip", ".gz"}}) {
    if (accepted.find(name) != std::string::npos && fs::is_regular_file(file + ext, ec)) {
      file += ext;
      encoding = name;
      break;
    }
  }
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    res.status = 404;
    return httplib::Server::HandlerResponse::Handled;
  }
  res.status = 200;
  // As a stream of known length, which cpp-httplib sends as it is (it would compress a text body
  // once more).
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), SiteType(path),
                           [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                           });
  if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
  res.set_header("Vary", "Accept-Encoding");
  res.set_header("Cache-Control", "no-cache");
  // The site's own policy instead of the pages'.
  res.headers.erase("Content-Security-Policy");
  res.set_header("Content-Security-Policy", kSitePolicy);
  return httplib::Server::HandlerResponse::Handled;
}

httplib::Server::HandlerResponse AssetServer::Impl::PreRoute(const httplib::Request& req, httplib::Response& res) {
  if (req.path.find('\0') != std::string::npos || !PlainPath(req)) {
    res.status = 400;
    return httplib::Server::HandlerResponse::Handled;
  }
  if (!site.empty() && req.path.rfind(kAssetPath, 0) != 0 && req.path.rfind(kPanoramaPath, 0) != 0) {
    return SiteFile(req, res);
  }
  if (!Servable(root, req.path)) {
    res.status = 404;
    return httplib::Server::HandlerResponse::Handled;
  }
  Fault fault;
  bool faulty = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (req.method == "GET") {
      ++counts[req.path];
      ++total;
    }
    if (auto it = faults.find(req.path); it != faults.end()) {
      fault = it->second;
      faulty = true;
    }
  }
  if (!faulty) return httplib::Server::HandlerResponse::Unhandled;
  if (fault.kind == Fault::Kind::Status) {
    res.status = fault.status;
    res.set_content("fault " + std::to_string(fault.status) + "\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fault.kind == Fault::Kind::Replace) {
    res.status = 200;
    res.set_content(std::string(fault.body.begin(), fault.body.end()), "application/octet-stream");
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fault.kind == Fault::Kind::Endless) {
    res.status = 200;
    res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
      static const std::string zeros(size_t{64} * 1024, '\0');
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
      }
      return sink.write(zeros.data(), zeros.size());
    });
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fault.kind == Fault::Kind::Redirect) {
    res.set_redirect(fault.location, 302);
    return httplib::Server::HandlerResponse::Handled;
  }
  auto body = std::make_shared<std::string>();
  if (req.path.find("..") != std::string::npos || !ReadFile(root + req.path, *body)) {
    res.status = 404;
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fault.kind == Fault::Kind::Drip) {
    const auto interval = std::chrono::duration<double>(fault.interval);
    res.status = 200;
    res.set_content_provider(body->size(), "application/octet-stream",
                             [this, body, interval](size_t offset, size_t, httplib::DataSink& sink) {
                               std::unique_lock<std::mutex> lock(mutex);
                               if (wake.wait_for(lock, interval, [this] { return stopping; })) return false;
                               lock.unlock();
                               sink.write(body->data() + offset, 1);
                               return true;
                             });
    return httplib::Server::HandlerResponse::Handled;
  }
  const size_t keep = std::min(fault.keepBytes, body->size());
  const bool stall = fault.kind == Fault::Kind::Stall;
  res.status = 200;
  res.set_content_provider(body->size(), "application/octet-stream",
                           [this, body, keep, stall](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset < keep) {
                               sink.write(body->data() + offset, keep - offset);
                               return true;
                             }
                             if (stall) {
                               std::unique_lock<std::mutex> lock(mutex);
                               wake.wait_for(lock, kLongestStall, [this] { return stopping; });
                             }
                             return false;  // the connection closes short of the announced length
                           });
  return httplib::Server::HandlerResponse::Handled;
}

namespace {

// Whether an If-None-Match list ("*", or tags with commas between) names `tag`, compared weakly
// as the header asks (a "W/" prefix does not count).
bool TagListed(const std::string& list, const std::string& tag) {
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    const size_t first = item.find_first_not_of(" \t");
    const size_t last = item.find_last_not_of(" \t");
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    if (item.rfind("W/", 0) == 0) item = item.substr(2);
    if (item == "*" || item == tag) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

AssetServer::AssetServer(std::string root, ServerLimits limits) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->server = std::make_unique<GuardedServer>(limits);
  impl_->root = std::move(root);
  while (impl_->root.size() > 1 && impl_->root.back() == '/') impl_->root.pop_back();
  Impl* impl = impl_.get();
  impl_->server->set_pre_routing_handler(
      [impl](const httplib::Request& req, httplib::Response& res) { return impl->PreRoute(req, res); });
  SetPagePolicy(kPagePolicy);
  impl_->server->set_file_extension_and_mimetype_mapping("kq", "application/octet-stream");
  // cpp-httplib brotli-compresses text bodies on every request, which took 1.2 s for the
  // panorama pages' three.js: hand file bodies over as a stream of known length, which it
  // sends as they are.
  //
  // Every file carries a strong ETag, the hash of its bytes (as the layout's manifest.json names
  // it), and "Cache-Control: no-cache": a client may keep a copy but asks again each time; a
  // request whose If-None-Match names the file's tag gets a 304 without a body.
  impl_->server->set_file_request_handler([impl](const httplib::Request& req, httplib::Response& res) {
    auto body = std::make_shared<std::string>(std::move(res.body));
    const std::string type = res.get_header_value("Content-Type");
    const std::string tag = "\"" + engine::ContentHash(*body) + "\"";
    res.body.clear();
    res.headers.erase("Content-Type");
    res.set_header("ETag", tag);
    res.set_header("Cache-Control", "no-cache");
    if (req.has_header("If-None-Match") && TagListed(req.get_header_value("If-None-Match"), tag)) {
      res.status = 304;
      return;
    }
    const std::string path = req.path;
    res.set_content_provider(body->size(), type,
                             [body, impl, path](size_t offset, size_t length, httplib::DataSink& sink) {
                               const size_t n = std::min(length, body->size() - offset);
                               {
                                 std::lock_guard<std::mutex> lock(impl->mutex);
                                 impl->bodyBytes[path] += n;
                               }
                               return sink.write(body->data() + offset, n);
                             });
  });
  impl_->server->set_mount_point(kAssetPath, impl_->root + kAssetPath);
  impl_->server->set_mount_point(kPanoramaPath, impl_->root + kPanoramaPath);
}

AssetServer::~AssetServer() { Stop(); }

engine::Status AssetServer::Start(const std::string& host, int port) {
  if (impl_->running) return engine::Status::Ok();
  impl_->host = host;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = false;
  }
  if (port == 0) {
    impl_->port = impl_->server->bind_to_any_port(host);
  } else {
    impl_->port = impl_->server->bind_to_port(host, port) ? port : -1;
  }
  if (impl_->port <= 0) return engine::Error{"cannot listen on " + host + ":" + std::to_string(port)};
  impl_->running = true;
  impl_->server->BeginServing();
  Impl* impl = impl_.get();
  impl_->listener = std::thread([impl] { impl->server->listen_after_bind(); });
  // cpp-httplib ignores a stop that comes before its loop runs, and would then serve for ever:
  // return only once it runs.
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return engine::Status::Ok();
}

void AssetServer::Stop() {
  if (!impl_->running) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server->stop();
  if (impl_->listener.joinable()) impl_->listener.join();
  impl_->server->EndServing();
  impl_->running = false;
}

bool AssetServer::Running() const { return impl_->running; }
int AssetServer::Port() const { return impl_->port; }
const std::string& AssetServer::Root() const { return impl_->root; }
std::string AssetServer::BaseUrl() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port); }
std::string AssetServer::AssetsUrl() const { return BaseUrl() + kAssetPath; }

void AssetServer::SetPagePolicy(const std::string& policy) {
  impl_->policy = policy;
  httplib::Headers headers;
  if (!policy.empty()) headers.emplace("Content-Security-Policy", policy);
  if (!impl_->site.empty()) {
    headers.emplace("Cross-Origin-Opener-Policy", "same-origin");
    headers.emplace("Cross-Origin-Embedder-Policy", "require-corp");
    headers.emplace("Cross-Origin-Resource-Policy", "same-origin");
  }
  impl_->server->set_default_headers(std::move(headers));
}

void AssetServer::ServeSite(const std::string& folder) {
  impl_->site = folder;
  while (impl_->site.size() > 1 && impl_->site.back() == '/') impl_->site.pop_back();
  SetPagePolicy(impl_->policy);
}

const std::string& AssetServer::SiteFolder() const { return impl_->site; }

void AssetServer::SetRequestLog(std::function<void(const std::string&, const std::string&, int)> log) {
  impl_->server->set_logger([log = std::move(log)](const httplib::Request& req, const httplib::Response& res) {
    log(req.method, req.path, res.status);
  });
}

void AssetServer::SetFault(const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults[path] = std::move(fault);
}

void AssetServer::ClearFault(const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.erase(path);
}

void AssetServer::ClearFaults() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.clear();
  }
}

size_t AssetServer::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

uint64_t AssetServer::BodyBytes(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->bodyBytes.find(path);
  return it == impl_->bodyBytes.end() ? 0 : it->second;
}

size_t AssetServer::TotalRequests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->total;
}

}  // namespace assetserver
