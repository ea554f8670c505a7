/*
 * Turns rectangles, sprites and text into coloured, textured quads in a shared batch, with
 * clipping done on the CPU. Positions are screen units with y upwards; text is laid out in the
 * picture's pixels and brought back through size_.sx and size_.sy. Begin has to come first in a
 * frame, and its stats must outlive the drawing, since Text counts into them through a pointer.
 * Line measures with LineWidth and draws through Text, while RoundedRect is built from SolidRect
 * rows. Plain rectangles use the atlas's white patch, so they share a texture with the glyphs.
 */
#include "platform/render/detail/Painter.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Clips an axis-aligned quad and its texture coordinates to `clip`; false when nothing is left.
bool ClipQuad(float& x0, float& y0, float& x1, float& y1, float& u0, float& v0, float& u1, float& v1,
              const ClipRect& clip) {
  // Reversed or zero-sized quads leave here too, which keeps w and h above zero for the divisions
  // below.
  if (x1 <= clip.x0 || x0 >= clip.x1 || y1 <= clip.y0 || y0 >= clip.y1 || x1 <= x0 || y1 <= y0) return false;
  // The spans are taken before any edge moves, so both sides shift by the same scale: x 0 to 100
  // with u 0 to 1, clipped to 25 to 50, gives u 0.25 to 0.5.
  const float w = x1 - x0, h = y1 - y0, du = u1 - u0, dv = v1 - v0;
  if (x0 < clip.x0) u0 += du * (clip.x0 - x0) / w, x0 = clip.x0;
  if (x1 > clip.x1) u1 -= du * (x1 - clip.x1) / w, x1 = clip.x1;
  // v0 is the picture's top, at y1.
  if (y1 > clip.y1) v0 += dv * (y1 - clip.y1) / h, y1 = clip.y1;
  if (y0 < clip.y0) v1 -= dv * (clip.y0 - y0) / h, y0 = clip.y0;
  return true;
}

}  // namespace

void Painter::Begin(const FrameSize& size, FrameStats& stats) {
  size_ = size;
  stats_ = &stats;
  atlasFull_ = false;
}

void Painter::SolidRect(float x0, float y0, float x1, float y1, Color color, const ClipRect& clip) {
  const AtlasRect& w = atlas_.White();
  float u0 = w.u0, v0 = w.v0, u1 = w.u1, v1 = w.v1;
  if (!ClipQuad(x0, y0, x1, y1, u0, v0, u1, v1, clip)) return;
  atlas_.Upload();
  batch_.SetTexture(atlas_.Texture());
  batch_.Rect(x0, y0, x1, y1, w.u0, w.v0, w.u1, w.v1, color);
}

void Painter::Sprite(const SpritePtr& sprite, const float (&c)[8], Color color, const ClipRect& clip) {
  const TextureCache::Texture* t = textures_.Of(sprite);
  const AtlasRect& white = atlas_.White();
  // Without a texture the sprite is a plain quad of its colour; with one, own tells whether it has
  // a GL texture to itself or lies in the atlas.
  float u0 = t ? t->u0 : white.u0, v0 = t ? t->v0 : white.v0, u1 = t ? t->u1 : white.u1, v1 = t ? t->v1 : white.v1;
  const GLuint texture = t && t->own ? t->own.Id() : atlas_.Texture();
  atlas_.Upload();
  batch_.SetTexture(texture);
  const bool axisAligned = c[0] == c[2] && c[1] == c[7] && c[4] == c[6] && c[3] == c[5];
  if (axisAligned) {
    float x0 = std::min(c[0], c[4]), x1 = std::max(c[0], c[4]), y0 = std::min(c[1], c[3]), y1 = std::max(c[1], c[3]);
    if (!ClipQuad(x0, y0, x1, y1, u0, v0, u1, v1, clip)) return;
    batch_.Rect(x0, y0, x1, y1, u0, v0, u1, v1, color);
    return;
  }
  const Vector3 p[4] = {{c[0], c[1], 0}, {c[2], c[3], 0}, {c[4], c[5], 0}, {c[6], c[7], 0}};
  const Vector2 uv[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
  batch_.Quad(p, uv, color);
}

void Painter::Text(const std::string& text, int fontSize, Color color, const ClipRect& box, const ClipRect& clip,
                   bool centred) {
  if (!text_) return;
  const FrameSize& f = size_;
  ++stats_->texts;
  // Layout works in picture pixels: a size of 28 at sy 2 is laid out at 56, and the result is held
  // at 1 or more.
  const int px = std::max(1, static_cast<int>(std::lround(static_cast<float>(fontSize) * f.sy)));
  const float boxW = (box.x1 - box.x0) * f.sx, boxH = (box.y1 - box.y0) * f.sy;
  const TextLayout& layout = text_->Layout(text, px, boxW);
  if (layout.lineWidths.empty()) return;
  // One line sits in the middle of its rectangle; a paragraph starts at the top left.
  const bool middle = centred && layout.lineWidths.size() == 1;
  const float top = middle ? (boxH - layout.lineHeight) / 2 : 0;
  // The baseline lies 0.84 of the size below the top of the text, with the spare line height
  // shared above and below: size 50 in a line of 60 gives 5 + 42 = 47.
  const float baseline = (layout.lineHeight - static_cast<float>(px)) / 2 + static_cast<float>(px) * 0.84f;
  const ClipRect within = clip.Intersect(box);
  if (within.Empty()) return;
  const float left = box.x0 * f.sx, boxTop = box.y1 * f.sy;
  atlas_.Upload();
  for (const PlacedGlyph& g : layout.glyphs) {
    const float lineX = middle ? (boxW - layout.lineWidths[static_cast<size_t>(g.line)]) / 2 : 0;
    // Whole pixels, so that glyph pictures fall on the pixel grid and are not blurred.
    const float penX = std::round(left + lineX + g.x);
    const float baseY = std::round(boxTop - top - baseline - layout.lineHeight * static_cast<float>(g.line));
    if (g.missing) {
      // The font has nothing to show: an empty box where the character would be.
      const float w = static_cast<float>(px) * 0.5f, h = static_cast<float>(px) * 0.7f,
                  k = std::max(1.0f, static_cast<float>(px) / 14);
      const float x0 = (penX + 2) / f.sx, x1 = (penX + 2 + w) / f.sx, y0 = baseY / f.sy, y1 = (baseY + h) / f.sy;
      const float kx = k / f.sx, ky = k / f.sy;
      SolidRect(x0, y0, x1, y0 + ky, color, within);
      SolidRect(x0, y1 - ky, x1, y1, color, within);
      SolidRect(x0, y0, x0 + kx, y1, color, within);
      SolidRect(x1 - kx, y0, x1, y1, color, within);
      continue;
    }
    const auto img = text_->Glyph(px, g.glyph);
    // A glyph that gets no picture is skipped and the rest are still drawn; atlasFull_ then stays
    // set until the next Begin.
    if (!img) {
      atlasFull_ = true;
      continue;
    }
    if (img->empty) continue;
    float x0 = (penX + static_cast<float>(img->left)) / f.sx;
    float y1 = (baseY + static_cast<float>(img->top)) / f.sy;
    float x1 = x0 + static_cast<float>(img->rect.width) / f.sx;
    float y0 = y1 - static_cast<float>(img->rect.height) / f.sy;
    float u0 = img->rect.u0, v0 = img->rect.v0, u1 = img->rect.u1, v1 = img->rect.v1;
    if (!ClipQuad(x0, y0, x1, y1, u0, v0, u1, v1, within)) continue;
    batch_.SetTexture(atlas_.Texture());
    batch_.Rect(x0, y0, x1, y1, u0, v0, u1, v1, color);
  }
}

float Painter::LineWidth(const std::string& text, float cssPixels) {
  if (!text_ || text.empty()) return 0;
  const int px = std::max(1, static_cast<int>(std::lround(cssPixels)));
  const TextLayout& layout = text_->Layout(text, px, 0);
  return layout.lineWidths.empty() ? 0 : layout.lineWidths.front() / size_.sx;
}

void Painter::Line(const std::string& text, float cssPixels, Color color, float left, float middleY,
                   const ClipRect& clip) {
  if (!text_ || text.empty()) return;
  // Text takes sizes in screen units and lays one line out from the top of its box.
  const float size = cssPixels / size_.sy;
  const float line =
      text_->Layout(text, std::max(1, static_cast<int>(std::lround(cssPixels))), 0).lineHeight / size_.sy;
  // Text puts an uncentred line at the top of its box, so a top half a line above middleY centres
  // the line there. The extra size at the right leaves room for rounding, lest the line wrap.
  const ClipRect box{left, middleY - line, left + LineWidth(text, cssPixels) + size, middleY + line / 2};
  Text(text, static_cast<int>(std::lround(size)), color, box, clip, false);
}

void Painter::RoundedRect(float x0, float y0, float x1, float y1, float radius, Color fill, Color border,
                          const ClipRect& clip) {
  // Row by row of the picture's pixels, each inset by the rounding at its height; the border is
  // one pixel along the edge, each row's piece reaching to where the next row's edge lies.
  const float cx = 1 / size_.sx, cy = 1 / size_.sy;
  const float heightPx = (y1 - y0) * size_.sy, widthPx = (x1 - x0) * size_.sx;
  // Capping at half of each side gives round ends: 37.2 px high with radius 20 uses 18.6.
  const float r = std::min({radius, heightPx / 2, widthPx / 2});
  const int rows = std::max(1, static_cast<int>(std::lround(heightPx)));
  auto inset = [&](float rowMiddle) {
    const float d = std::min(rowMiddle, heightPx - rowMiddle);
    return d >= r ? 0.0f : r - std::sqrt(std::max(0.0f, r * r - (r - d) * (r - d)));
  };
  for (int i = 0; i < rows; ++i) {
    // The row count is rounded, so 28.8 px become 29 rows and the last one is cut at y1.
    const float b = y0 + static_cast<float>(i) * cy, t = std::min(y1, b + cy);
    const float in = inset(static_cast<float>(i) + 0.5f);
    SolidRect(x0 + in * cx, b, x1 - in * cx, t, fill, clip);
    if (border.a <= 0) continue;
    if (i == 0 || i == rows - 1) {
      SolidRect(x0 + in * cx, b, x1 - in * cx, t, border, clip);
      continue;
    }
    // The neighbour is the row towards the nearer edge. At radius 20, row 1 is inset by 12.40 and
    // row 0 by 15.56, so the piece runs from 12.40 to 16.56 and the curve has no gap; on straight
    // sides the piece is 1 px wide.
    const float next = inset(static_cast<float>(i < rows / 2 ? i : i + 1) + (i < rows / 2 ? -0.5f : 0.5f));
    const float reach = std::max(1.0f, std::abs(next - in) + 1);
    const float from = std::min(in, next);
    SolidRect(x0 + from * cx, b, x0 + (from + reach) * cx, t, border, clip);
    SolidRect(x1 - (from + reach) * cx, b, x1 - from * cx, t, border, clip);
  }
}

}  // namespace engine
