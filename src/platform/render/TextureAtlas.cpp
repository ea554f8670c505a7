/*
 * Packs many small images into one square texture. Allocate fills shelves from left to right and
 * opens a new one below the tallest image of the last; single rectangles are not given back.
 * Writes go to a copy in memory and widen a range of dirty rows, which Upload sends to GL, so
 * Upload must run between the last write and the draw. Reset starts packing afresh and raises
 * generation_, which marks rectangles handed out earlier as stale.
 */
#include "platform/render/detail/TextureAtlas.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {
// One texel left free to the right of and below each image, so that filtering at its edge does not
// pick up the neighbour.
constexpr int kPad = 1;
}

TextureAtlas::TextureAtlas(int size)
    : size_(size), pixels_(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0) {
  texture_ = MakeTexture2D(GL_RGBA8, size, size, GL_RGBA, pixels_.data());
  Reset();
}

TextureAtlas::~TextureAtlas() = default;

void TextureAtlas::Reset() {
  shelfX_ = shelfY_ = shelfHeight_ = 0;
  ++generation_;
  // A 4x4 white block; sampling its centre gives white whatever the filtering.
  auto w = Allocate(4, 4);
  std::vector<uint8_t> white(size_t{4} * 4 * 4, 255);
  // The first allocation after a reset, so the block always sits at the origin. The size must be
  // at least 5 for it to fit, as the result is used unchecked. 16 is the stride of four RGBA
  // pixels.
  Write(*w, white.data(), 16);
  white_ = *w;
  // Leaves the span from 1.5 to 2.5 of the block's 4 texels, where linear filtering reads white
  // texels alone.
  const float inset = 1.5f / static_cast<float>(size_);
  white_.u0 += inset, white_.v0 += inset, white_.u1 -= inset, white_.v1 -= inset;
}

std::optional<AtlasRect> TextureAtlas::Allocate(int width, int height) {
  if (width <= 0 || height <= 0 || width + kPad > size_ || height + kPad > size_) return std::nullopt;
  // The shelf is full: in an atlas of 256, a width of 10 at x = 250 needs 261. The next shelf
  // starts below the tallest image plus its padding.
  if (shelfX_ + width + kPad > size_) {
    shelfY_ += shelfHeight_;
    shelfX_ = 0;
    shelfHeight_ = 0;
  }
  if (shelfY_ + height + kPad > size_) return std::nullopt;
  AtlasRect r;
  r.x = shelfX_;
  r.y = shelfY_;
  r.width = width;
  r.height = height;
  const float s = static_cast<float>(size_);
  r.u0 = static_cast<float>(r.x) / s;
  r.v0 = static_cast<float>(r.y) / s;
  r.u1 = static_cast<float>(r.x + width) / s;
  r.v1 = static_cast<float>(r.y + height) / s;
  shelfX_ += width + kPad;
  shelfHeight_ = std::max(shelfHeight_, height + kPad);
  return r;
}

void TextureAtlas::MarkDirty(int y0, int y1) {
  // The range is half-open, y0 included and y1 not, and counts as empty when the end is not past
  // the start. Otherwise it grows to cover both, along with any clean rows between.
  if (dirtyY1_ <= dirtyY0_) {
    dirtyY0_ = y0, dirtyY1_ = y1;
  } else {
    dirtyY0_ = std::min(dirtyY0_, y0), dirtyY1_ = std::max(dirtyY1_, y1);
  }
}

// The rectangle must come from Allocate, as nothing here checks it against the edges.
void TextureAtlas::Write(const AtlasRect& r, const uint8_t* rgba, int strideBytes) {
  for (int y = 0; y < r.height; ++y) {
    std::memcpy(&pixels_[(static_cast<size_t>(r.y + y) * static_cast<size_t>(size_) + static_cast<size_t>(r.x)) * 4],
                rgba + static_cast<size_t>(y) * static_cast<size_t>(strideBytes), static_cast<size_t>(r.width) * 4);
  }
  MarkDirty(r.y, r.y + r.height);
}

void TextureAtlas::WriteCoverage(const AtlasRect& r, const uint8_t* coverage, int strideBytes) {
  for (int y = 0; y < r.height; ++y) {
    uint8_t* dst = &pixels_[(static_cast<size_t>(r.y + y) * static_cast<size_t>(size_) + static_cast<size_t>(r.x)) * 4];
    const uint8_t* src = coverage + static_cast<size_t>(y) * static_cast<size_t>(strideBytes);
    for (int x = 0; x < r.width; ++x) {
      // White with the coverage in alpha, so that multiplying by a vertex colour gives text in
      // that colour.
      dst[x * 4 + 0] = dst[x * 4 + 1] = dst[x * 4 + 2] = 255;
      dst[x * 4 + 3] = src[x];
    }
  }
  MarkDirty(r.y, r.y + r.height);
}

void TextureAtlas::Upload() {
  if (dirtyY1_ <= dirtyY0_) return;
  glBindTexture(GL_TEXTURE_2D, texture_.Id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Full rows are sent, so the rows lie end to end in memory and no row length has to be set.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirtyY0_, size_, dirtyY1_ - dirtyY0_, GL_RGBA, GL_UNSIGNED_BYTE,
                  &pixels_[static_cast<size_t>(dirtyY0_) * static_cast<size_t>(size_) * 4]);
  dirtyY0_ = dirtyY1_ = 0;
}

}  // namespace engine
