// Helpers of the asset tests: small real payloads (PNG, WAV, model templates), packs built
// from them, a server folder in the server layout served by the embedded asset server on
// loopback, and an engine fixture with the real downloader.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "AssetServer.h"
#include "platform/assets/AssetPackBuilder.h"
#include "platform/net/NetDownloader.h"
#include "support/TestSupport.h"

namespace asset_tests {

// A PNG of width x height whose every pixel is (r, g, b, 255).
engine::Bytes MakePng(int width, int height, uint8_t r = 200, uint8_t g = 100, uint8_t b = 50);
// A 16-bit mono PCM WAV of `frames` samples at `rate`.
engine::Bytes MakeWav(int frames, int rate = 8000);
// A model template: one object with mesh data, and with a component of `extraType` if given.
std::string ModelJson(const std::string& name, const std::string& extraType = "");

engine::Bytes SpritePack(const std::string& name, int width = 4, int height = 3);
engine::Bytes TextPack(const std::string& name, const std::string& text);
engine::Bytes AudioPack(const std::string& name, int frames = 800);
engine::Bytes ModelPack(const std::string& name, const std::string& extraType = "");
engine::Bytes EmptyPack();

// Settings for tests: failures come quickly, so a stall ends in about a second.
engine::DownloadSettings QuickSettings();

// An engine at 100 fps with the real downloader, an asset server on a free loopback port
// serving a temporary folder, and API's base URLs pointed at it.
class AssetFetchTest : public testing_support::EngineTest {
 protected:
  AssetFetchTest();
  ~AssetFetchTest() override;

  // Writes a file of the server folder below "/orbel/android/assets/" (e.g. "image/a_image.kq").
  void Serve(const std::string& relative, const engine::Bytes& bytes);
  // The URL path and the full URL of a served file.
  static std::string PathOf(const std::string& relative);
  std::string UrlOf(const std::string& relative) const;
  // The cache file of a served file.
  std::string CacheOf(const std::string& relative) const;

  // Runs frames until `done` holds, for at most `seconds` of wall-clock time (transfers run
  // in real time); true if it held.
  bool RunUntil(const std::function<bool()>& done, double seconds = 10);
  // Runs frames until no download is pending, then one more frame.
  void Settle();

  testing_support::TempDir serverRoot_;
  std::unique_ptr<assetserver::AssetServer> server_;
  engine::NetDownloader* downloader_ = nullptr;
};

}  // namespace asset_tests
