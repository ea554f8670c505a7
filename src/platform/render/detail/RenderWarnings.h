// The renderer's warnings about bad content, each given once (by key) in the engine log, so
// that a broken sprite or mesh drawn every frame says so one time. Owned by DrawPass and lent
// to its caches.
#pragma once

#include <set>
#include <string>

#include "platform/base/Log.h"

namespace engine {

class RenderWarnings {
 public:
  void Warn(const std::string& key, const std::string& text) {
    if (given_.insert(key).second) LogWarning(text);
  }

 private:
  std::set<std::string> given_;
};

}  // namespace engine
