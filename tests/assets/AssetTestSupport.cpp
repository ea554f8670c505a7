/*
 * Makes the payloads and packs the asset tests feed in, and runs the fixture that serves them over
 * loopback. A test puts bytes into the server folder with Serve, starts a download through the
 * engine, and steps frames with RunUntil or Settle until it is done. The host settings and loader
 * state outlive a single fixture, so they are reset both before and after each test.
 */
#include "AssetTestSupport.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "assets/MeLoadBundle.h"
#include "core/API.h"
#include "platform/base/Files.h"

namespace asset_tests {

engine::Bytes MakePng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = 255;
  }
  png_image image;
  // libpng's simplified interface needs the structure zeroed and its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size needed; the second call writes the file and
  // sets size to the bytes used, to which the result is then cut.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  engine::Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

engine::Bytes MakeWav(int frames, int rate) {
  engine::Bytes w;
  auto s = [&](const char* t) {
    for (int k = 0; k < 4; ++k) w.push_back(static_cast<uint8_t>(t[k]));
  };
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) w.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  auto u16 = [&](uint16_t v) {
    w.push_back(static_cast<uint8_t>(v));
    w.push_back(static_cast<uint8_t>(v >> 8));
  };
  const uint32_t data = static_cast<uint32_t>(frames) * 2;
  s("RIFF");
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36. For 4000 frames, data is 8000 and this is 8036.
  u32(36 + data);
  s("WAVE");
  s("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  s("data");
  u32(data);
  // The peak of 8000 fits a signed 16-bit sample; negative values keep their two's complement bits
  // through the casts.
  for (int i = 0; i < frames; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.1))));
  return w;
}

std::string ModelJson(const std::string& name, const std::string& extraType) {
  // The comma belongs to the extra component, so the list stays valid JSON without one. Names are
  // pasted in unescaped and must not hold quotes or backslashes.
  std::string extra = extraType.empty() ? "" : ", {\"type\": \"" + extraType + "\"}";
  return "{\"name\": \"" + name + "\", \"position\": [1, 2, 3], \"components\": [" +
         "{\"type\": \"MeshData\", \"fields\": {\"vertices\": [[0,0,0],[1,0,0],[0,1,0]], \"triangles\": [0,1,2]}}" +
         extra + "], \"children\": [{\"name\": \"plate\"}]}";
}

engine::Bytes SpritePack(const std::string& name, int width, int height) {
  return engine::AssetPackBuilder().Add(engine::AssetKind::Sprite, name, MakePng(width, height)).Build();
}
engine::Bytes TextPack(const std::string& name, const std::string& text) {
  return engine::AssetPackBuilder().AddText(name, text).Build();
}
engine::Bytes AudioPack(const std::string& name, int frames) {
  return engine::AssetPackBuilder().Add(engine::AssetKind::AudioClip, name, MakeWav(frames)).Build();
}
engine::Bytes ModelPack(const std::string& name, const std::string& extraType) {
  return engine::AssetPackBuilder().AddModel(name, ModelJson(name, extraType)).Build();
}
engine::Bytes EmptyPack() { return engine::AssetPackBuilder().Build(); }

// The total limit of 20 seconds is longer than RunUntil's default wait of 10, so a test that
// relies on it must pass a longer wait.
engine::DownloadSettings QuickSettings() {
  engine::DownloadSettings s;
  s.connectTimeout = 2;
  s.stallTimeout = 1;
  s.totalTimeout = 20;
  s.minBytesPerSecond = 200;
  s.speedWindow = 1;
  return s;
}

AssetFetchTest::AssetFetchTest() {
  guide::API::ResetState();
  guide::MeLoadBundle::ResetState();
  auto downloader = std::make_unique<engine::NetDownloader>(E(), QuickSettings());
  // The plain pointer is taken before ownership moves to the engine, and is valid only while the
  // engine lives.
  downloader_ = downloader.get();
  E().Provide<engine::Downloader>(std::move(downloader));
  engine::files::CreateDirectories(serverRoot_.Path() + assetserver::AssetServer::kAssetPath);
  server_ = std::make_unique<assetserver::AssetServer>(serverRoot_.Path());
  // ASSERT macros return from the function, which a constructor does not allow, so the failure is
  // added by hand.
  if (auto st = server_->Start("127.0.0.1", 0); !st) ADD_FAILURE() << st.error();
  // Must follow Start: with port 0 the system picks the port, so the base URL is not known
  // earlier.
  guide::API::ConfigureHosts(server_->BaseUrl(), server_->BaseUrl());
}

AssetFetchTest::~AssetFetchTest() {
  // The engine goes first (it ends the downloader's transfers), then the server.
  engine_.reset();
  server_.reset();
  guide::API::ResetState();
  guide::MeLoadBundle::ResetState();
}

std::string AssetFetchTest::PathOf(const std::string& relative) {
  return std::string(assetserver::AssetServer::kAssetPath) + relative;
}

std::string AssetFetchTest::UrlOf(const std::string& relative) const { return server_->BaseUrl() + PathOf(relative); }

std::string AssetFetchTest::CacheOf(const std::string& relative) const { return data_.Path() + "/assets/" + relative; }

void AssetFetchTest::Serve(const std::string& relative, const engine::Bytes& bytes) {
  const std::string path = serverRoot_.Path() + PathOf(relative);
  engine::files::CreateDirectories(engine::files::ParentPath(path));
  // A failure here ends Serve but not the calling test, which runs on.
  ASSERT_TRUE(engine::files::WriteAllAtomic(path, bytes));
}

// Tests `done` before the clock, so a condition that already holds runs no frame, and one met by
// the last frame still counts.
bool AssetFetchTest::RunUntil(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    E().Step();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void AssetFetchTest::Settle() {
  // The result is not looked at: after 10 seconds this goes on even with downloads still pending.
  RunUntil([this] { return downloader_->Pending() == 0; });
  E().Step();
}

}  // namespace asset_tests
