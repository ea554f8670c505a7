// Fills the resource store from a folder of content files: every PNG becomes a sprite and
// every WAV or Ogg file an audio clip, named by the file name without its extension.
#pragma once

#include <string>

#include "platform/base/Result.h"

namespace engine {

class Engine;

// Loads the folder's files (not its subfolders). A file that does not decode is an error
// naming it; the others are loaded all the same. Answers how many resources were added.
Result<int> LoadResourceFolder(Engine& engine, const std::string& folder);

}  // namespace engine
