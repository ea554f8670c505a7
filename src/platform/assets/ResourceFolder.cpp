/*
 * Loads the pictures and sounds lying directly in one folder into the engine's resource store.
 * Paths are collected and sorted, then read, decoded and added one at a time; failures are
 * gathered into one string instead of ending the loop.
 */
#include "platform/assets/ResourceFolder.h"

#include <algorithm>
#include <filesystem>

#include "platform/assets/PictureCodec.h"
#include "platform/assets/SoundCodec.h"
#include "platform/base/Files.h"
#include "platform/scene/Engine.h"

namespace engine {

Result<int> LoadResourceFolder(Engine& engine, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Error{folder + ": no such folder"};
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  // The directory iterator gives no fixed order; sorting makes the order of adding and of the
  // error texts repeatable.
  std::sort(paths.begin(), paths.end());
  int added = 0;
  std::string errors;
  for (const auto& path : paths) {
    const std::string ext = path.extension().string();
    if (ext != ".png" && ext != ".wav" && ext != ".ogg") continue;
    auto bytes = files::ReadAll(path.string());
    if (!bytes) {
      errors += (errors.empty() ? "" : "; ") + bytes.error();
      continue;
    }
    // Only the last extension goes: "hero.idle.png" becomes "hero.idle".
    const std::string name = path.stem().string();
    if (ext == ".png") {
      auto sprite = DecodePng(bytes->data(), bytes->size(), name);
      if (!sprite) {
        errors += (errors.empty() ? "" : "; ") + path.string() + ": " + sprite.error();
        continue;
      }
      engine.GetResources().Add<Sprite>(name, *sprite);
    } else {
      auto clip = DecodeSound(bytes->data(), bytes->size(), name);
      if (!clip) {
        errors += (errors.empty() ? "" : "; ") + path.string() + ": " + clip.error();
        continue;
      }
      engine.GetResources().Add<AudioClip>(name, *clip);
    }
    ++added;
  }
  // One failure turns the whole answer into an error without the count, though the good files are
  // already in the store.
  if (!errors.empty()) return Error{errors};
  return added;
}

}  // namespace engine
