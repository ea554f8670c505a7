/*
 * Turns a sprite's RGBA pixels into GL textures on first use and keeps the result under the
 * sprite's address, with a weak owner to tell whether that sprite still lives. Flat drawing and
 * mesh surfaces have separate maps, so a sprite used both ways is uploaded twice. Content that is
 * no picture is remembered too, as an entry without a texture.
 */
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
    // A new sprite may reuse a dead one's address, so a matching key alone proves nothing.
    const bool same = t.owner.lock() == sprite;
    // An atlas place holds only for the generation it was written in; a texture of its own
    // outlives atlas changes.
    if (same && (!t.inAtlas || t.generation == atlas_.Generation())) return t.own || t.inAtlas ? &t : nullptr;
    textures_.erase(it);
  }
  auto t = std::make_unique<Texture>();
  t->owner = sprite;
  const Sprite& s = *sprite;
  // Widened before multiplying so large sizes cannot overflow int; 2x3 gives 24 bytes.
  const size_t expected = static_cast<size_t>(std::max(s.width, 0)) * static_cast<size_t>(std::max(s.height, 0)) * 4;
  if (s.width <= 0 || s.height <= 0 || s.rgba.size() != expected) {
    // A positive size with no pixels at all gives nullptr without a warning.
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
  // Reached by sprites over the side limit and by those the atlas had no room for.
  if (!t->inAtlas) t->own = MakeTexture2D(GL_RGBA8, s.width, s.height, GL_RGBA, s.rgba.data());
  Texture* raw = t.get();
  // Moving the unique_ptr leaves the Texture where it is, so raw stays good.
  textures_.emplace(sprite.get(), std::move(t));
  return raw;
}

const GlTexture* TextureCache::MaterialOf(const SpritePtr& sprite) {
  if (!sprite) return nullptr;
  // Textures whose sprite is gone are let go here, before a new one may take the same address.
  std::erase_if(materials_, [](const auto& kv) { return kv.second->owner.expired(); });
  auto it = materials_.find(sprite.get());
  if (it != materials_.end()) return it->second->own ? &it->second->own : nullptr;
  auto t = std::make_unique<Texture>();
  t->owner = sprite;
  const Sprite& s = *sprite;
  const size_t expected = static_cast<size_t>(std::max(s.width, 0)) * static_cast<size_t>(std::max(s.height, 0)) * 4;
  if (s.width <= 0 || s.height <= 0 || s.rgba.size() != expected) {
    warnings_.Warn("material:" + s.name, "render: the texture \"" + s.name + "\" is not a picture (" +
                                             std::to_string(s.width) + "x" + std::to_string(s.height) +
                                             "); the mesh is drawn in its base colour");
  } else {
    t->own = MakeTexture2D(GL_RGBA8, s.width, s.height, GL_RGBA, s.rgba.data(), true);
    // These calls act on the bound texture, so they rely on MakeTexture2D leaving the new one
    // bound.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // The mipmap filter needs the full chain; without it the texture is incomplete and samples
    // black.
    glGenerateMipmap(GL_TEXTURE_2D);
  }
  const GlTexture* raw = t->own ? &t->own : nullptr;
  materials_.emplace(sprite.get(), std::move(t));
  return raw;
}

}  // namespace engine
