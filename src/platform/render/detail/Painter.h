// Flat drawing in the app's screen units (origin bottom left) through the sprite batch: plain
// rectangles, sprites through four corners, text laid out in a box, single lines, rectangles
// with rounded corners; each clipped on the CPU to a rectangle, so that clipping never breaks
// a batch. Glyphs, small sprites and plain fills share the atlas.
//
// Not a decision of what to draw (the draw list's) and not a GL state holder beyond the batch
// it feeds. Made and owned by DrawPass; Begin hands it each frame's size.
#pragma once

#include <string>

#include "platform/render/detail/DrawList.h"
#include "platform/render/detail/SpriteBatch.h"
#include "platform/render/detail/TextRenderer.h"
#include "platform/render/detail/TextureAtlas.h"
#include "platform/render/detail/TextureCache.h"

namespace engine {

class Painter {
 public:
  Painter(SpriteBatch& batch, TextureAtlas& atlas, TextureCache& textures, TextRenderer* text)
      : batch_(batch), atlas_(atlas), textures_(textures), text_(text) {}

  void SetText(TextRenderer* text) { text_ = text; }
  void Begin(const FrameSize& size, FrameStats& stats);
  const FrameSize& Size() const { return size_; }
  FrameStats& Stats() { return *stats_; }

  void SolidRect(float x0, float y0, float x1, float y1, Color color, const ClipRect& clip);
  void Sprite(const SpritePtr& sprite, const float (&corners)[8], Color color, const ClipRect& clip);
  void Text(const std::string& text, int fontSize, Color color, const ClipRect& box, const ClipRect& clip,
            bool centred);
  // Text of `cssPixels` at the left of a line whose middle is at `middleY` (screen units).
  void Line(const std::string& text, float cssPixels, Color color, float left, float middleY, const ClipRect& clip);
  // The width of a line of text in screen units.
  float LineWidth(const std::string& text, float cssPixels);
  // A rectangle with corners rounded by `radius` picture pixels, filled, with a border of one
  // pixel (none when its alpha is 0).
  void RoundedRect(float x0, float y0, float x1, float y1, float radius, Color fill, Color border,
                   const ClipRect& clip);
  // Whether a glyph found no room in the atlas since the last frame began.
  bool AtlasFull() const { return atlasFull_; }

 private:
  SpriteBatch& batch_;
  TextureAtlas& atlas_;
  TextureCache& textures_;
  TextRenderer* text_;
  FrameSize size_;
  FrameStats* stats_ = nullptr;
  bool atlasFull_ = false;
};

}  // namespace engine
