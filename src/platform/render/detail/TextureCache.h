// Where each sprite's picture lies on the GPU: in the shared atlas when it is small enough
// (so that a UI draws in one batch) or in a texture of its own, uploaded on first use and kept
// while the sprite lives. A sprite whose pixels do not match its size is no picture: one
// warning, and its users draw a plain panel.
//
// Not the atlas (TextureAtlas.h packs and uploads it). Made and owned by DrawPass with a
// current GL context; its textures go with it.
#pragma once

#include <map>
#include <memory>

#include "platform/render/detail/GlObject.h"
#include "platform/render/detail/RenderWarnings.h"
#include "platform/render/detail/TextureAtlas.h"
#include "platform/scene/Sprite.h"

namespace engine {

class TextureCache {
 public:
  struct Texture {
    std::weak_ptr<const Sprite> owner;
    GlTexture own;
    bool inAtlas = false;
    int generation = 0;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  };

  TextureCache(TextureAtlas& atlas, RenderWarnings& warnings) : atlas_(atlas), warnings_(warnings) {}

  // The sprite's place; nullptr when it is none or no picture.
  const Texture* Of(const SpritePtr& sprite);
  // The sprite as a mesh's material texture: always a texture of its own, repeating, with
  // mipmaps (a model's picture may be 4096 pixels a side and tile); nullptr when no picture.
  const GlTexture* MaterialOf(const SpritePtr& sprite);
  // Whether a picture that belonged in the atlas found no room since the last Reset.
  bool AtlasFull() const { return atlasFull_; }
  void ClearAtlasFull() { atlasFull_ = false; }

 private:
  TextureAtlas& atlas_;
  RenderWarnings& warnings_;
  std::map<const Sprite*, std::unique_ptr<Texture>> textures_;
  std::map<const Sprite*, std::unique_ptr<Texture>> materials_;
  bool atlasFull_ = false;
};

}  // namespace engine
