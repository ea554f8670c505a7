// Asset delivery: opening a 10 MB pack from memory (as a ratio to copying the same bytes), a
// cached fetch in frames from request to callback (it must be the next frame), and a remote
// fetch of a 10 MB pack over loopback as a ratio to libcurl downloading the same URL. The fair
// baseline does the work the downloader must do: the body lands in a fresh buffer (sized from
// the announced length, as the downloader sizes its own) that holds it to the end. The warm
// baseline of earlier figures reuses one buffer and copies no byte; it is reported beside.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "AssetServer.h"
#include "assets/LoadAsset.h"
#include "core/API.h"
#include "platform/Platform.h"
#include "platform/assets/AssetPack.h"
#include "platform/assets/AssetPackBuilder.h"
#include "platform/base/Files.h"
#include "platform/net/NetDownloader.h"
#include "platform/scene/Engine.h"
#include "support/AllocationCounter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ten sprites of 1 MB each (their payloads are not decoded by opening).
engine::Bytes TenMegabytePack() {
  std::mt19937 rng(7);
  engine::AssetPackBuilder b;
  for (int i = 0; i < 10; ++i) {
    engine::Bytes payload(1 << 20);
    for (auto& x : payload) x = static_cast<uint8_t>(rng());
    b.Add(engine::AssetKind::Sprite, "part" + std::to_string(i), std::move(payload));
  }
  return b.Build();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_OpenTenMegabytePack(benchmark::State& state) {
  const engine::Bytes pack = TenMegabytePack();
  engine::Bytes copy(pack.size());
  double open = 0, copying = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(copy.data(), pack.data(), pack.size());
    benchmark::DoNotOptimize(copy.data());
    const auto t1 = Clock::now();
    auto opened = engine::AssetPack::Open(pack.data(), pack.size(), "ten.kq");
    benchmark::DoNotOptimize(opened);
    const auto t2 = Clock::now();
    if (!opened) state.SkipWithError(opened.error().c_str());
    copying += Seconds(t1 - t0);
    open += Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t2 - t1));
  }
  state.counters["ratio_to_copy"] = open / copying;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pack.size()));
}
BENCHMARK(BM_OpenTenMegabytePack)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CachedFetchFrames(benchmark::State& state) {
  const fs::path data = fs::temp_directory_path() / "guide-bench-cache";
  fs::remove_all(data);
  engine::EngineSettings settings;
  settings.persistentDataPath = data.string();
  engine::Engine e(settings);
  engine::InstallPlatform(e);
  e.GetTrace().SetRetainLimit(256);
  e.Log().SetRetain(false);
  e.Provide<engine::Downloader>(std::make_unique<engine::NetDownloader>(e));
  guide::API::ResetState();
  guide::API::ConfigureHosts("http://127.0.0.1:9", "http://127.0.0.1:9");
  const std::string cache = data.string() + "/assets/text/qingxiushan.kq";
  engine::files::CreateDirectories(engine::files::ParentPath(cache));
  engine::files::WriteAllAtomic(cache, engine::AssetPackBuilder().AddText("qingxiushan", "青秀山").Build());
  const std::string url = guide::API::PathURL + guide::API::assetsType_text + "qingxiushan" + guide::API::extend;
  uint64_t frames = 0, worst = 0;
  for (auto _ : state) {
    bool got = false;
    const uint64_t start = e.FrameCount();
    guide::API::LoadAssetsBundleText(url, [&](const std::string&) { got = true; });
    while (!got && e.FrameCount() - start < 100) e.Step();
    const uint64_t n = e.FrameCount() - start;
    frames += n;
    worst = std::max(worst, n);
    if (!got) state.SkipWithError("the cached fetch did not deliver");
  }
  state.counters["frames_to_callback"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  state.counters["worst_frames"] = static_cast<double>(worst);
  fs::remove_all(data);
}
BENCHMARK(BM_CachedFetchFrames)->Unit(benchmark::kMicrosecond);

// The warm baseline: counts the bytes into a reused buffer without copying them.
size_t Discard(char*, size_t size, size_t n, void* sink) {
  static_cast<std::string*>(sink)->resize(static_cast<std::string*>(sink)->size() + size * n);
  return size * n;
}

// The fair baseline: keeps every byte in a buffer of its own.
struct Body {
  CURL* curl = nullptr;
  std::vector<uint8_t> bytes;
};
size_t Keep(char* data, size_t size, size_t n, void* sink) {
  auto* body = static_cast<Body*>(sink);
  if (body->bytes.empty()) {
    curl_off_t length = -1;
    curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) body->bytes.reserve(static_cast<size_t>(length));
  }
  body->bytes.insert(body->bytes.end(), data, data + size * n);
  return size * n;
}

void BM_RemoteFetchTenMegabytePack(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / "guide-bench-server";
  const fs::path data = fs::temp_directory_path() / "guide-bench-remote";
  fs::remove_all(root);
  fs::remove_all(data);
  const std::string file = root.string() + assetserver::AssetServer::kAssetPath + "mould/big.kq";
  engine::files::CreateDirectories(engine::files::ParentPath(file));
  engine::files::WriteAllAtomic(file, TenMegabytePack());
  assetserver::AssetServer server(root.string());
  if (!server.Start("127.0.0.1", 0)) {
    state.SkipWithError("the asset server cannot start");
    return;
  }
  engine::EngineSettings settings;
  settings.persistentDataPath = data.string();
  engine::Engine e(settings);
  engine::InstallPlatform(e);
  e.GetTrace().SetRetainLimit(256);
  e.Log().SetRetain(false);
  auto* downloader =
      static_cast<engine::NetDownloader*>(e.Provide<engine::Downloader>(std::make_unique<engine::NetDownloader>(e)));
  guide::API::ResetState();
  const std::string url = server.AssetsUrl() + "mould/big.kq";

  CURL* warm = curl_easy_init();
  std::string reused;
  curl_easy_setopt(warm, CURLOPT_URL, url.c_str());
  curl_easy_setopt(warm, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(warm, CURLOPT_WRITEDATA, &reused);
  CURL* fair = curl_easy_init();
  Body body;
  body.curl = fair;
  curl_easy_setopt(fair, CURLOPT_URL, url.c_str());
  curl_easy_setopt(fair, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(fair, CURLOPT_WRITEDATA, &body);

  double fetch = 0, direct = 0, warmDirect = 0;
  for (auto _ : state) {
    std::shared_ptr<engine::AssetPack> pack;
    const auto t0 = Clock::now();
    guide::API::LoadAssetsBundle(url, [&](std::shared_ptr<engine::AssetPack> p) { pack = std::move(p); });
    // Frames run as the program runs them: between two frames the main thread waits for the
    // transfer under way rather than spinning (on one core a spinning loop would take the
    // worker's time, which a curl_easy_perform blocked in the kernel does not).
    while (!pack && Clock::now() - t0 < std::chrono::seconds(30)) {
      downloader->WaitForTransfers(std::chrono::milliseconds(100));
      e.Step();
    }
    const auto t1 = Clock::now();
    body.bytes = {};
    const CURLcode rc = curl_easy_perform(fair);
    const auto t2 = Clock::now();
    reused.clear();
    const CURLcode warmRc = curl_easy_perform(warm);
    const auto t3 = Clock::now();
    if (!pack || rc != CURLE_OK || warmRc != CURLE_OK || body.bytes.size() != pack->RawBytes().size()) {
      state.SkipWithError("a fetch failed");
    }
    fetch += Seconds(t1 - t0);
    direct += Seconds(t2 - t1);
    warmDirect += Seconds(t3 - t2);
    state.SetIterationTime(Seconds(t1 - t0));
    pack.reset();
    body.bytes = {};
    for (auto* loader : e.FindComponents<guide::LoadAsset>(true)) e.Destroy(&loader->Object());
    e.Step();
  }
  curl_easy_cleanup(warm);
  curl_easy_cleanup(fair);
  state.counters["ratio_to_libcurl"] = fetch / direct;
  state.counters["ratio_to_libcurl_warm"] = fetch / warmDirect;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (10 << 20));
  server.Stop();
  fs::remove_all(root);
  fs::remove_all(data);
}
BENCHMARK(BM_RemoteFetchTenMegabytePack)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
