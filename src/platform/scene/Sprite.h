// A sprite: a named picture with its native size in pixels, shown by UI images.
//
// Immutable and shared: whoever holds a SpritePtr keeps the picture alive, so a sprite taken
// out of an asset pack stays valid after the pack is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Sprite {
  std::string name;
  int width = 0;
  int height = 0;
  // Decoded pixels, 8-bit RGBA rows from the top; may be empty for a placeholder.
  std::vector<uint8_t> rgba;
};

using SpritePtr = std::shared_ptr<const Sprite>;

inline SpritePtr MakeSprite(std::string name, int width, int height) {
  auto s = std::make_shared<Sprite>();
  s->name = std::move(name);
  s->width = width;
  s->height = height;
  return s;
}

}  // namespace engine
