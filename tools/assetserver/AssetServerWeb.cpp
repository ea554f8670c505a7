// The asset server of the WebAssembly build: the same folder and URL paths, served by the
// JavaScript host's HTTP server (platform/web/NodeHttp.h) on a port of this machine, so the
// engine's downloader fetches from it over HTTP exactly as natively. Faults are not injected
// here: they drive the native tests of the failure paths.
#include <memory>

#include "AssetServer.h"
#include "platform/web/NodeHttp.h"

namespace assetserver {

struct AssetServer::Impl {
  std::string root;
  std::string site;
  engine::web::HttpFileServer server;
  int port = 0;
};

AssetServer::AssetServer(std::string root, ServerLimits) : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
}

AssetServer::~AssetServer() { Stop(); }

engine::Status AssetServer::Start(const std::string& host, int port) {
  auto got = impl_->server.Start(impl_->root, {kAssetPath, kPanoramaPath}, host, port);
  if (!got) return engine::Error{got.error()};
  impl_->port = *got;
  return engine::Status::Ok();
}

void AssetServer::Stop() { impl_->server.Stop(); }
bool AssetServer::Running() const { return impl_->server.Running(); }
int AssetServer::Port() const { return impl_->port; }
const std::string& AssetServer::Root() const { return impl_->root; }
std::string AssetServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string AssetServer::AssetsUrl() const { return BaseUrl() + kAssetPath; }
void AssetServer::SetFault(const std::string&, Fault) {}
void AssetServer::ClearFault(const std::string&) {}
void AssetServer::ClearFaults() {}
size_t AssetServer::RequestCount(const std::string& path) const { return impl_->server.RequestCount(path); }
size_t AssetServer::TotalRequests() const { return impl_->server.TotalRequests(); }
// Body bytes are not counted here (nor ETags sent): the tests that count them run natively.
uint64_t AssetServer::BodyBytes(const std::string&) const { return 0; }

// The web app is served by the native program (guide serve); under node the site is kept only as
// a name.
void AssetServer::ServeSite(const std::string& folder) { impl_->site = folder; }
const std::string& AssetServer::SiteFolder() const { return impl_->site; }
void AssetServer::SetRequestLog(std::function<void(const std::string&, const std::string&, int)>) {}

}  // namespace assetserver
