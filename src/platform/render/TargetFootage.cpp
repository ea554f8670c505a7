/*
 * Draws a substitute for the camera picture: a wooden table top with printed target cards placed
 * on it in perspective. Draw is the way in; for each print it asks SlotFor for the card's cell in
 * a shared atlas, and on first use SlotFor reads the PNG named after the tracker, scales it and
 * uploads it. Because the cards share one texture, they go out in one batch. The constructor
 * already creates textures and so needs a current GL context.
 */
#include "platform/render/detail/TargetFootage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/assets/PictureCodec.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/scene/SceneObject.h"

namespace engine {

namespace {

// 48 cells in all, which make an atlas of 1920 by 1920 texels.
constexpr int kCellW = 320, kCellH = 240, kCols = 6, kRows = 8;
constexpr int kAtlasW = kCellW * kCols, kAtlasH = kCellH * kRows;

// A table top of pale wood: bands of grain with a little noise, darker towards the edges.
std::vector<uint8_t> MakeBackdrop(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // The fixed start value gives the same table top on each run.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The generator wraps at 32 bits. Its top byte is used because the low bits of such a
      // generator repeat after short periods. noise ends up between -0.5 and 0.5.
      seed = seed * 1664525u + 1013904223u;
      const float noise = static_cast<float>((seed >> 24) & 0xFF) / 255.0f - 0.5f;
      const float fx = static_cast<float>(x) / static_cast<float>(w),
                  fy = static_cast<float>(y) / static_cast<float>(h);
      // The inner sine bends the bands so that they do not run straight. 70 radians over the
      // height make about 11 bands.
      const float grain = 0.5f + 0.5f * std::sin(fy * 70.0f + 6.0f * std::sin(fx * 5.0f + fy * 3.0f));
      // The squared distance from the middle, scaled by 4, is 0 at the centre, 1 at the middle of
      // an edge and 2 in a corner, so the brightness factor falls from 1 through 0.55 to 0.1.
      const float vignette = 1.0f - 0.45f * ((fx - 0.5f) * (fx - 0.5f) + (fy - 0.5f) * (fy - 0.5f)) * 4.0f;
      const float k = (0.78f + 0.10f * grain + 0.05f * noise) * vignette;
      uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      p[0] = static_cast<uint8_t>(std::clamp(k * 196.0f, 0.0f, 255.0f));
      p[1] = static_cast<uint8_t>(std::clamp(k * 160.0f, 0.0f, 255.0f));
      p[2] = static_cast<uint8_t>(std::clamp(k * 120.0f, 0.0f, 255.0f));
      p[3] = 255;
    }
  }
  return px;
}

// Box-filters a picture of any size into a cell of the atlas.
std::vector<uint8_t> Fit(const Sprite& s) {
  std::vector<uint8_t> out(static_cast<size_t>(kCellW) * kCellH * 4);
  for (int y = 0; y < kCellH; ++y) {
    // The source rows that fall on this row, at least one even when the picture is smaller than
    // the cell. With a height of 100, row 1 gives 0 to max(1, 0), so source row 0 is used again.
    // This keeps n above zero, but the picture itself must not be empty. Width and height scale
    // separately, so the picture is stretched to the shape of the cell.
    const int sy0 = y * s.height / kCellH, sy1 = std::max(sy0 + 1, (y + 1) * s.height / kCellH);
    for (int x = 0; x < kCellW; ++x) {
      const int sx0 = x * s.width / kCellW, sx1 = std::max(sx0 + 1, (x + 1) * s.width / kCellW);
      unsigned sum[4] = {0, 0, 0, 0};
      unsigned n = 0;
      for (int yy = sy0; yy < sy1; ++yy) {
        for (int xx = sx0; xx < sx1; ++xx) {
          const uint8_t* p =
              &s.rgba[(static_cast<size_t>(yy) * static_cast<size_t>(s.width) + static_cast<size_t>(xx)) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
          ++n;
        }
      }
      uint8_t* d = &out[(static_cast<size_t>(y) * kCellW + static_cast<size_t>(x)) * 4];
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(sum[c] / n);
    }
  }
  return out;
}

}  // namespace

TargetFootage::TargetFootage(std::string folder) : folder_(std::move(folder)) {
  // The atlas starts out light grey, so a cell that never gets a picture already shows as a blank
  // card.
  std::vector<uint8_t> grey(static_cast<size_t>(kAtlasW) * kAtlasH * 4, 200);
  atlas_ = MakeTexture2D(GL_RGBA8, kAtlasW, kAtlasH, GL_RGBA, grey.data());
  const auto backdrop = MakeBackdrop(256, 256);
  backdrop_ = MakeTexture2D(GL_RGBA8, 256, 256, GL_RGBA, backdrop.data());
}

// Returns the cell of a tracker, loading it on first use. A failed load is remembered as well, so
// a missing file is read and reported once, not on each frame.
const TargetFootage::Slot& TargetFootage::SlotFor(const std::string& trackerName) {
  auto it = slots_.find(trackerName);
  if (it != slots_.end()) return it->second;
  Slot slot;
  // Once all 48 cells are given out, further names share the last one, and the picture loaded last
  // is the one seen there.
  const int cell = nextCell_ < kCols * kRows ? nextCell_++ : kCols * kRows - 1;
  // Cells are counted row by row: cell 7 is column 1 of row 1, at texel (320, 240).
  const int cx = (cell % kCols) * kCellW, cy = (cell / kCols) * kCellH;
  // Half a texel in from the cell's edges, so that filtering never reaches a neighbour.
  slot.u0 = (static_cast<float>(cx) + 0.5f) / kAtlasW;
  slot.v0 = (static_cast<float>(cy) + 0.5f) / kAtlasH;
  slot.u1 = (static_cast<float>(cx + kCellW) - 0.5f) / kAtlasW;
  slot.v1 = (static_cast<float>(cy + kCellH) - 0.5f) / kAtlasH;
  const std::string path = folder_ + "/" + trackerName + ".png";
  auto bytes = files::ReadAll(path);
  Result<SpritePtr> picture =
      bytes ? DecodePng(bytes->data(), bytes->size(), trackerName) : Result<SpritePtr>(Error{bytes.error()});
  // Fit reads at least one source pixel per texel, so a picture without area must not reach it.
  if (picture && (*picture)->width > 0 && (*picture)->height > 0) {
    const auto cellPixels = Fit(**picture);
    glBindTexture(GL_TEXTURE_2D, atlas_.Id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, cx, cy, kCellW, kCellH, GL_RGBA, GL_UNSIGNED_BYTE, cellPixels.data());
    slot.ok = true;
  } else {
    LogWarning("render: the printed target \"" + trackerName + "\" has no picture (" + path + ": " +
               (bytes ? picture.error() : bytes.error()) + "); drawn as a blank card");
  }
  return slots_.emplace(trackerName, slot).first->second;
}

void TargetFootage::Draw(const std::vector<PrintInView>& prints, const Matrix4& deviceViewProjection,
                         SpriteBatch& batch, int* drawCalls) {
  // With the identity matrix the corners are clip coordinates, so -1 to 1 fills the view. The
  // backdrop goes first, since the cards are blended over it; the second Begin sends it before the
  // device matrix takes over.
  batch.Begin(Matrix4::Identity(), drawCalls);
  batch.SetTexture(backdrop_.Id());
  batch.Rect(-1, -1, 1, 1, 0, 0, 1, 1, Color::White());
  batch.Begin(deviceViewProjection, drawCalls);
  batch.SetTexture(atlas_.Id());
  for (const PrintInView& print : prints) {
    if (!print.name || !print.object) continue;
    // This may upload a picture in the middle of the loop. The quads wait in the batch until
    // Flush, so the uploads come before the draw that samples them.
    const Slot& s = SlotFor(*print.name);
    const SceneObject& o = *print.object;
    const float hx = kPrintedTargetWidth / 2, hz = kPrintedTargetHeight / 2;
    // The card lies flat in the object's local xz plane, centred on its origin, with the first row
    // of the picture towards +z.
    const Vector3 p[4] = {o.TransformPoint({-hx, 0, -hz}), o.TransformPoint({-hx, 0, hz}),
                          o.TransformPoint({hx, 0, hz}), o.TransformPoint({hx, 0, -hz})};
    const Vector2 uv[4] = {{s.u0, s.v1}, {s.u0, s.v0}, {s.u1, s.v0}, {s.u1, s.v1}};
    batch.Quad(p, uv, Color::White());
  }
  batch.Flush();
}

}  // namespace engine
