#include "platform/render/detail/TextureCache.h"

#include <algorithm>
#include <string>

namespace engine {

namespace {
constexpr int kAtlasLargestSide = 512;
}

const TextureCache::Texture* TextureCache::Of(const SpritePtr& sprite) {
  if (!sprite) return nullptr;
  auto it = textures_.find(sprite.get());
  if (it != textures_.end()) {
    Texture& t = *it->second;
    const bool same = t.owner.lock() == sprite;
    if (same && (!t.inAtlas || t.generation == atlas_.Generation())) return t.own || t.inAtlas ? &t : nullptr;
    textures_.erase(it);
  }
  auto t = std::make_unique<Texture>();
  t->owner = sprite;
  const Sprite& s = *sprite;
  const size_t expected = static_cast<size_t>(std::max(s.width, 0)) * static_cast<size_t>(std::max(s.height, 0)) * 4;
  if (s.width <= 0 || s.height <= 0 || s.rgba.size() != expected) {
    if (!s.rgba.empty() || s.width <= 0 || s.height <= 0) {
      warnings_.Warn("sprite:" + s.name, "render: the sprite \"" + s.name + "\" is not a picture (" +
                                             std::to_string(s.width) + "x" + std::to_string(s.height) + " with " +
                                             std::to_string(s.rgba.size()) +
                                             " bytes of pixels); drawn as a plain panel");
    }
    textures_.emplace(sprite.get(), std::move(t));
    return nullptr;
  }
  if (s.width <= kAtlasLargestSide && s.height <= kAtlasLargestSide) {
    if (auto rect = atlas_.Allocate(s.width, s.height)) {
      atlas_.Write(*rect, s.rgba.data(), s.width * 4);
      t->inAtlas = true;
      t->generation = atlas_.Generation();
      // Half a texel in, so that filtering never samples a neighbour.
      const float h = 0.5f / static_cast<float>(atlas_.Size());
      t->u0 = rect->u0 + h, t->v0 = rect->v0 + h, t->u1 = rect->u1 - h, t->v1 = rect->v1 - h;
    } else {
      atlasFull_ = true;
    }
  }
  if (!t->inAtlas) t->own = MakeTexture2D(GL_RGBA8, s.width, s.height, GL_RGBA, s.rgba.data());
  Texture* raw = t.get();
  textures_.emplace(sprite.get(), std::move(t));
  return raw;
}

}  // namespace engine
