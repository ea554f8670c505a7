// libFuzzer target: a scene file from arbitrary bytes, read, built and run as the program
// runs its scenes: the JSON parsed, the objects and components made from the engine's and the
// app's types, every field decoded, the objects activated, then a few frames run and the scene
// unloaded. A broken file must come back as an error naming the place, never a crash.
//
//   cmake --preset fuzz && cmake --build --preset fuzz -j4
//   mkdir -p /tmp/found && build/fuzz/fuzz/fuzz_scene_file -max_total_time=300 /tmp/found fuzz/corpus/scene_file
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "AppHost.h"
#include "core/API.h"
#include "platform/Platform.h"
#include "platform/base/Value.h"
#include "platform/scene/Engine.h"
#include "ui/UIControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = engine::Value::ParseJson(text, "fuzz.json");
  if (!doc) return 0;

  engine::EngineSettings s;
  s.persistentDataPath = (std::filesystem::temp_directory_path() / "guide-fuzz-scene").string();
  s.sceneFolder = s.persistentDataPath;  // no scene files: a scene that loads another finds none
  auto e = engine::MakeEngine(s);
  e->Log().SetRetain(false);
  e->GetTrace().SetRetainLimit(16);
  guide_program::RegisterAppComponents(e->Registry());
  guide::API::ResetState();
  guide::UIControl::ResetState();

  auto shared = std::make_shared<const engine::Value>(std::move(*doc));
  if (e->LoadSceneFromValue(shared, "Fuzz", "fuzz.json")) e->RunFrames(3);
  return 0;
}
