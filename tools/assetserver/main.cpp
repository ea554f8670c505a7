// assetserver: serves a folder in the server layout on a local port until interrupted.
//
//   assetserver --root DIR [--host 127.0.0.1] [--port 8642]
//
// Asset packs are answered under "/orbel/android/assets/", panorama pages under "/pano/".
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "AssetServer.h"

namespace {

constexpr const char* kUsage =
    "usage: assetserver --root DIR [--host ADDRESS] [--port N]\n"
    "  Serves DIR (the server layout: asset packs under orbel/android/assets/, panorama pages\n"
    "  under pano/) over HTTP until interrupted.\n"
    "  --root DIR      the folder to serve (needed)\n"
    "  --host ADDRESS  the address to bind (default 127.0.0.1)\n"
    "  --port N        the port, 0 to 65535 (default 8642; 0: a free one, printed)\n"
    "  --help          this text\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "assetserver: %s (try --help)\n", message.c_str());
  return 2;
}

// The port in `text`, or -1 when it is none.
int ParsePort(const std::string& text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return -1;
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, host = "127.0.0.1";
  int port = 8642;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a != "--root" && a != "--host" && a != "--port") return UsageError("unknown argument \"" + a + "\"");
    if (i + 1 >= argc) return UsageError(a + " needs a value");
    const std::string v = argv[++i];
    if (a == "--root") root = v;
    if (a == "--host") host = v;
    if (a == "--port" && (port = ParsePort(v)) < 0) {
      return UsageError("--port: \"" + v + "\" is no port (a whole number from 0 to 65535)");
    }
  }
  if (root.empty()) return UsageError("--root DIR is needed");
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return UsageError("--root " + root + ": no such folder");
  // Wait for the end signal on this thread; the server's threads must not take it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  assetserver::AssetServer server(root);
  if (auto st = server.Start(host, port); !st) {
    std::fprintf(stderr, "assetserver: %s\n", st.error().c_str());
    return 1;
  }
  std::printf("assetserver: serving %s at %s (assets %s, panoramas %s/pano/)\n", root.c_str(), server.BaseUrl().c_str(),
              server.AssetsUrl().c_str(), server.BaseUrl().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&signals, &sig);
  server.Stop();
  std::printf("assetserver: stopped after %zu requests\n", server.TotalRequests());
  return 0;
}
