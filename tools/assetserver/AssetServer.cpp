#include "AssetServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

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

// A connection's socket as httplib reads and writes it, with one limit more than httplib's own
// read time-out: the head of each request (request line and headers) must have come in whole
// by a deadline, so that a client that sends nothing, or a byte now and then, cannot hold a
// thread of the server for long.
class HeadLimitedStream : public httplib::Stream {
 public:
  HeadLimitedStream(int sock, double headTimeout, time_t readTimeout, time_t writeTimeout)
      : sock_(sock), headTimeout_(headTimeout), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  // A new request begins: its head is due within the head time-out from now.
  void NextHead() {
    inHead_ = true;
    tail_ = 0;
    deadline_ = SteadyClock::now() +
                std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(headTimeout_));
  }
  // Waits for the first byte of the next request, at most `seconds` and never past the head's
  // deadline.
  bool WaitForRequest(time_t seconds) const { return Wait(POLLIN, seconds); }

  bool is_readable() const override { return Wait(POLLIN, readTimeout_); }
  bool is_writable() const override { return Wait(POLLOUT, writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!Wait(POLLIN, readTimeout_)) return -1;
    ssize_t n;
    do {
      n = ::recv(sock_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && inHead_) NoteHead(ptr, static_cast<size_t>(n));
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
  // The head ends at the first empty line.
  void NoteHead(const char* ptr, size_t n) {
    static constexpr char kEnd[] = "\r\n\r\n";
    for (size_t i = 0; i < n && inHead_; ++i) {
      tail_ = ptr[i] == kEnd[tail_] ? tail_ + 1 : (ptr[i] == '\r' ? 1 : 0);
      if (tail_ == 4) inHead_ = false;
    }
  }

  bool Wait(short events, time_t seconds) const {
    auto until = SteadyClock::now() + std::chrono::seconds(seconds);
    if (events == POLLIN && inHead_) until = std::min(until, deadline_);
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
  double headTimeout_;
  time_t readTimeout_;
  time_t writeTimeout_;
  bool inHead_ = true;
  size_t tail_ = 0;
  SteadyClock::time_point deadline_;
};

// httplib's server, with each connection read through a HeadLimitedStream.
class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(const ServerLimits& limits) : limits_(limits) {
    const size_t threads = std::max<size_t>(1, limits.threads);
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Reuse of an address in TIME_WAIT, but not of a port another server listens on (httplib
    // would share it, and two servers would take turns answering).
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    HeadLimitedStream stream(sock, limits_.headTimeout, read_timeout_sec_, write_timeout_sec_);
    bool ok = true;
    for (size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
      stream.NextHead();
      // The first request of a connection may take the whole head time-out to begin; a
      // further one the keep-alive time as well.
      const time_t wait = left == keep_alive_max_count_ ? read_timeout_sec_ : keep_alive_timeout_sec_;
      if (!stream.WaitForRequest(wait)) break;
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  ServerLimits limits_;
};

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

  httplib::Server::HandlerResponse PreRoute(const httplib::Request& req, httplib::Response& res);
};

httplib::Server::HandlerResponse AssetServer::Impl::PreRoute(const httplib::Request& req, httplib::Response& res) {
  if (req.path.find('\0') != std::string::npos) {
    res.status = 400;
    return httplib::Server::HandlerResponse::Handled;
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
      static const std::string zeros(64 * 1024, '\0');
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

AssetServer::AssetServer(std::string root, ServerLimits limits) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->server = std::make_unique<GuardedServer>(limits);
  impl_->root = std::move(root);
  while (impl_->root.size() > 1 && impl_->root.back() == '/') impl_->root.pop_back();
  Impl* impl = impl_.get();
  impl_->server->set_pre_routing_handler(
      [impl](const httplib::Request& req, httplib::Response& res) { return impl->PreRoute(req, res); });
  // Idle keep-alive connections hold a thread each; let them go soon so that Stop is quick.
  impl_->server->set_keep_alive_timeout(1);
  impl_->server->set_file_extension_and_mimetype_mapping("kq", "application/octet-stream");
  // cpp-httplib brotli-compresses text bodies on every request, which took 1.2 s for the
  // panorama pages' three.js: hand file bodies over as a stream of known length, which it
  // sends as they are.
  impl_->server->set_file_request_handler([](const httplib::Request&, httplib::Response& res) {
    auto body = std::make_shared<std::string>(std::move(res.body));
    const std::string type = res.get_header_value("Content-Type");
    res.body.clear();
    res.headers.erase("Content-Type");
    res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
      return sink.write(body->data() + offset, std::min(length, body->size() - offset));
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
  impl_->running = false;
}

bool AssetServer::Running() const { return impl_->running; }
int AssetServer::Port() const { return impl_->port; }
const std::string& AssetServer::Root() const { return impl_->root; }
std::string AssetServer::BaseUrl() const { return "http://" + impl_->host + ":" + std::to_string(impl_->port); }
std::string AssetServer::AssetsUrl() const { return BaseUrl() + kAssetPath; }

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

size_t AssetServer::TotalRequests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->total;
}

}  // namespace assetserver
