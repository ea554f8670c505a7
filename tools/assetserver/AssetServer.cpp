#include "AssetServer.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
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

struct AssetServer::Impl {
  std::string root;
  std::string host = "127.0.0.1";
  int port = 0;
  httplib::Server server;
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
  auto body = std::make_shared<std::string>();
  if (req.path.find("..") != std::string::npos || !ReadFile(root + req.path, *body)) {
    res.status = 404;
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

AssetServer::AssetServer(std::string root) : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
  while (impl_->root.size() > 1 && impl_->root.back() == '/') impl_->root.pop_back();
  Impl* impl = impl_.get();
  impl_->server.set_pre_routing_handler(
      [impl](const httplib::Request& req, httplib::Response& res) { return impl->PreRoute(req, res); });
  // Idle keep-alive connections hold a thread each; let them go soon so that Stop is quick.
  impl_->server.set_keep_alive_timeout(1);
  impl_->server.set_file_extension_and_mimetype_mapping("kq", "application/octet-stream");
  // cpp-httplib brotli-compresses text bodies on every request, which took 1.2 s for the
  // panorama pages' three.js: hand file bodies over as a stream of known length, which it
  // sends as they are.
  impl_->server.set_file_request_handler([](const httplib::Request&, httplib::Response& res) {
    auto body = std::make_shared<std::string>(std::move(res.body));
    const std::string type = res.get_header_value("Content-Type");
    res.body.clear();
    res.headers.erase("Content-Type");
    res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
      return sink.write(body->data() + offset, std::min(length, body->size() - offset));
    });
  });
  impl_->server.set_mount_point(kAssetPath, impl_->root + kAssetPath);
  impl_->server.set_mount_point(kPanoramaPath, impl_->root + kPanoramaPath);
}

AssetServer::~AssetServer() { Stop(); }

bool AssetServer::Start(const std::string& host, int port, std::string* error) {
  if (impl_->running) return true;
  impl_->host = host;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = false;
  }
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port(host);
  } else {
    impl_->port = impl_->server.bind_to_port(host, port) ? port : -1;
  }
  if (impl_->port <= 0) {
    if (error) *error = "cannot listen on " + host + ":" + std::to_string(port);
    return false;
  }
  impl_->running = true;
  Impl* impl = impl_.get();
  impl_->listener = std::thread([impl] { impl->server.listen_after_bind(); });
  // cpp-httplib ignores a stop that comes before its loop runs, and would then serve for ever:
  // return only once it runs.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return true;
}

void AssetServer::Stop() {
  if (!impl_->running) return;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server.stop();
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
