// assetserver: serves a folder in the server layout on a local port until interrupted.
//
//   assetserver --root build/dev/democity/server [--host 127.0.0.1] [--port 8642]
//
// Asset packs are answered under "/orbel/android/assets/", panorama pages under "/pano/".
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "AssetServer.h"

int main(int argc, char** argv) {
  std::string root, host = "127.0.0.1";
  int port = 8642;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--root" || a == "--host" || a == "--port") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--root") root = v;
      if (a == "--host") host = v;
      if (a == "--port") port = std::atoi(v.c_str());
    } else if (a == "--help" || a == "-h") {
      std::puts("usage: assetserver --root DIR [--host 127.0.0.1] [--port 8642]");
      return 0;
    } else {
      std::fprintf(stderr, "assetserver: unknown argument \"%s\" (try --help)\n", a.c_str());
      return 2;
    }
  }
  if (root.empty()) {
    std::fprintf(stderr, "assetserver: --root DIR is needed\n");
    return 2;
  }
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
