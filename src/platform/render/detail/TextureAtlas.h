// One RGBA texture shared by many small pictures (UI sprites, glyphs, the renderer's own
// marks), so that a whole UI draws in one batch. Rectangles are packed in shelves and never
// freed one by one: when the atlas is full the owner resets it and fills it again.
//
// Pixels are kept on the CPU as well and uploaded, as one band of rows, before the next draw
// (Upload). Not a cache of what lies where: TextureCache and TextRenderer keep that. Made and
// destroyed by the SceneRenderer with a current GL context.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/render/detail/GlObject.h"

namespace engine {

struct AtlasRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // Texture coordinates of the rectangle's corners (v runs down the picture).
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

class TextureAtlas {
 public:
  explicit TextureAtlas(int size);
  ~TextureAtlas();
  TextureAtlas(const TextureAtlas&) = delete;
  TextureAtlas& operator=(const TextureAtlas&) = delete;

  // Room for a picture of this size, or nothing when the atlas is full.
  std::optional<AtlasRect> Allocate(int width, int height);
  // Copies RGBA rows (from the top) into an allocated rectangle.
  void Write(const AtlasRect& r, const uint8_t* rgba, int strideBytes);
  // Copies a coverage bitmap as white with that alpha.
  void WriteCoverage(const AtlasRect& r, const uint8_t* coverage, int strideBytes);
  // Forgets every rectangle (their texture coordinates stop being valid).
  void Reset();
  // Sends the rows written since the last upload to the texture.
  void Upload();

  GLuint Texture() const { return texture_.Id(); }
  int Size() const { return size_; }
  // A rectangle of opaque white, for solid fills in the same batch as pictures.
  const AtlasRect& White() const { return white_; }
  int Generation() const { return generation_; }

 private:
  void MarkDirty(int y0, int y1);
  int size_;
  GlTexture texture_;
  std::vector<uint8_t> pixels_;
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
  int dirtyY0_ = 0, dirtyY1_ = 0;
  int generation_ = 0;
  AtlasRect white_;
};

}  // namespace engine
