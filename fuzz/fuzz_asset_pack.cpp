// libFuzzer target: opening an asset pack from arbitrary bytes as the app does (with the app's
// model types allowed) and taking everything out of it (pictures, sounds, texts, model
// templates, the templates instantiated in an engine that knows the app's components).
//
//   cmake --preset fuzz && cmake --build --preset fuzz -j4
//   mkdir -p /tmp/found && build/fuzz/fuzz/fuzz_asset_pack -max_total_time=300 -rss_limit_mb=2048 \
//       /tmp/found fuzz/corpus/asset_pack
//
// Inputs that open as a pack are taken out twice: as they are, and once more with every
// checksum made right, so that the fuzzer reaches the decoders behind the checksums.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "AppHost.h"
#include "assets/LoadAsset.h"
#include "platform/Platform.h"
#include "platform/assets/AssetPack.h"
#include "platform/scene/Engine.h"

namespace {

engine::Engine& TheEngine() {
  static engine::Engine* e = [] {
    engine::EngineSettings s;
    s.persistentDataPath = (std::filesystem::temp_directory_path() / "guide-fuzz-data").string();
    engine::Engine* engine = engine::MakeEngine(s).release();
    guide_program::RegisterAppComponents(engine->Registry());
    engine->Log().SetRetain(false);
    engine->GetTrace().SetRetainLimit(16);
    return engine;
  }();
  return *e;
}

void TakeEverythingOut(engine::AssetPack& pack) {
  engine::Engine& e = TheEngine();
  for (size_t i = 0; i < pack.Count(); ++i) {
    auto a = pack.LoadAsset(i);
    if (a && a->model) {
      if (auto made = pack.Instantiate(e, *a->model)) e.Destroy(*made);
    }
  }
  (void)pack.LoadAllSprites();
  (void)pack.LoadAllAssets();
  pack.Unload(true);
  e.Step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pack = engine::AssetPack::Open(data, size, "fuzz.kq", guide::LoadAsset::ModelTypes());
  if (!pack) return 0;
  engine::Bytes fixed(data, data + size);
  const size_t payload = engine::AssetPack::kHeaderSize +
                         (fixed[12] | (fixed[13] << 8) | (fixed[14] << 16) | (static_cast<size_t>(fixed[15]) << 24));
  size_t at = engine::AssetPack::kHeaderSize;
  for (const auto& entry : (*pack)->Entries()) {
    const uint32_t crc = engine::Crc32(fixed.data() + payload + entry.offset, static_cast<size_t>(entry.size));
    for (int k = 0; k < 4; ++k) fixed[at + 4 + k] = static_cast<uint8_t>(crc >> (8 * k));
    at += engine::AssetPack::kEntryFixedSize + entry.name.size();
  }
  TakeEverythingOut(**pack);
  if (auto again = engine::AssetPack::Open(std::move(fixed), "fuzz.kq", guide::LoadAsset::ModelTypes())) {
    TakeEverythingOut(**again);
  }
  return 0;
}
