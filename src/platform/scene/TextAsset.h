// A text asset: a named UTF-8 text.
#pragma once

#include <memory>
#include <string>

namespace engine {

struct TextAsset {
  std::string name;
  std::string text;
};

using TextAssetPtr = std::shared_ptr<const TextAsset>;

}  // namespace engine
