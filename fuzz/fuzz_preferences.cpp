// libFuzzer target: the preference store's file from arbitrary bytes. The store opens it (a
// file that is no store is set aside and the store starts empty), answers reads of every kind,
// takes a write, and a second store over the same folder reads back what the first one holds.
//
//   cmake --preset fuzz && cmake --build --preset fuzz -j4
//   mkdir -p /tmp/found && build/fuzz/fuzz/fuzz_preferences -max_total_time=300 /tmp/found fuzz/corpus/preferences
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/Files.h"
#include "platform/base/Trace.h"
#include "platform/scene/Preferences.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("guide-fuzz-preferences-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec)) std::filesystem::remove(entry.path(), ec);
  const std::string file = (Folder() / "preferences.json").string();
  if (!engine::files::WriteAllAtomic(file, engine::Bytes(data, data + size))) return 0;

  engine::Trace trace;
  trace.SetRetainLimit(16);
  std::string seen;
  {
    engine::Preferences prefs(file, trace);
    for (const char* key : {"HasReadPrivacy", "isPlayAudio", "", "version", "a"}) {
      if (prefs.HasKey(key)) seen += key;
      (void)prefs.GetInt(key, 7);
      (void)prefs.GetFloat(key, 0.5f);
      (void)prefs.GetString(key, "x");
    }
    prefs.SetInt("fuzz", 42);
    seen = prefs.GetString("HasReadPrivacy", "-") + "|" + std::to_string(prefs.GetInt("HasReadPrivacy", -1)) + "|" +
           std::to_string(prefs.GetFloat("isPlayAudio", -1));
  }
  engine::Preferences again(file, trace);
  const std::string read = again.GetString("HasReadPrivacy", "-") + "|" +
                           std::to_string(again.GetInt("HasReadPrivacy", -1)) + "|" +
                           std::to_string(again.GetFloat("isPlayAudio", -1));
  if (again.GetInt("fuzz") != 42 || read != seen) std::abort();
  return 0;
}
