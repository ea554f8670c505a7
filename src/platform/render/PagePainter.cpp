/*
 * Draws the pages of web views into their frames and falls back to a simple panel when a page has
 * no picture it can use. Draw takes one of three paths: the picture as one textured quad, the
 * panorama through its own pass with Chrome's bar and hint over it, or StandIn's panel.
 * PageTexture turns pictures into textures and keeps them from frame to frame in pictures_.
 * EndFrame belongs after a frame's pages: it drops each texture that no page asked for since the
 * previous call.
 */
#include "platform/render/detail/PagePainter.h"

#include <algorithm>

namespace engine {

// The raw pointer is the key, and the entry's own shared_ptr keeps that picture alive, so its
// address cannot come back as another picture's while the entry stands. Pixels are sent once per
// picture object, and wrap counts only at that moment.
GLuint PagePainter::PageTexture(const std::shared_ptr<const FrameImage>& picture, bool wrap) {
  Picture& p = pictures_[picture.get()];
  p.seen = true;
  if (p.texture) return p.texture.Id();
  p.picture = picture;
  p.texture = MakeTexture2D(GL_RGBA8, picture->width, picture->height, GL_RGBA, picture->rgba.data(), wrap);
  return p.texture.Id();
}

void PagePainter::EndFrame() {
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (it->second.seen) {
      it->second.seen = false;
      ++it;
    } else {
      it = pictures_.erase(it);
    }
  }
}

void PagePainter::Draw(const PageItem& page) {
  const FrameSize& f = painter_.Size();
  const PageLook& look = page.look;
  const Rect r = page.frame;
  const float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  int* drawCalls = &painter_.Stats().drawCalls;
  // A picture counts only with four bytes for each pixel, so 2 x 2 needs 16; a shorter array would
  // have the upload read past its end.
  const bool usable = look.picture && look.picture->width > 0 && look.picture->height > 0 &&
                      look.picture->rgba.size() ==
                          static_cast<size_t>(look.picture->width) * static_cast<size_t>(look.picture->height) * 4;
  const Matrix4 screen = Matrix4::ScreenOrtho(static_cast<float>(f.screenW), static_cast<float>(f.screenH));
  if (look.kind == PageLook::Kind::Picture && usable) {
    batch_.Begin(screen, drawCalls);
    batch_.SetBlend(BlendMode::Alpha);
    batch_.SetTexture(PageTexture(look.picture, false));
    batch_.Rect(x0, y0, x1, y1, 0, 0, 1, 1, Color::White());
    batch_.Flush();
    return;
  }
  if (look.kind == PageLook::Kind::Panorama && usable && panorama_) {
    // The pass takes normalized device coordinates: on a screen 800 wide, x 200 becomes -0.5. The
    // aspect is taken in picture pixels, as sx and sy may differ.
    const float nx0 = x0 / static_cast<float>(f.screenW) * 2 - 1, nx1 = x1 / static_cast<float>(f.screenW) * 2 - 1;
    const float ny0 = y0 / static_cast<float>(f.screenH) * 2 - 1, ny1 = y1 / static_cast<float>(f.screenH) * 2 - 1;
    panorama_->Draw(PageTexture(look.picture, true), nx0, ny0, nx1, ny1, (r.width * f.sx) / (r.height * f.sy),
                    look.longitude, look.latitude, look.fieldOfView, drawCalls);
    batch_.Begin(screen, drawCalls);
    batch_.SetBlend(BlendMode::Alpha);
    Chrome(look, x0, y0, x1, y1);
    // Text may add glyphs to the atlas while the batch is filled, so the upload has to come before
    // the Flush that draws from it.
    atlas_.Upload();
    batch_.Flush();
    return;
  }
  if (look.kind != PageLook::Kind::StandIn)
    warnings_.Warn("page:" + page.url, "render: the page " + page.url + " has no picture to draw; a stand-in is drawn");
  batch_.Begin(screen, drawCalls);
  batch_.SetBlend(BlendMode::Alpha);
  StandIn(page);
  atlas_.Upload();
  batch_.Flush();
}

void PagePainter::Chrome(const PageLook& look, float x0, float y0, float x1, float y1) {
  // Lengths of the page's style sheet (tools/democity/viewer/pano.css) in CSS pixels, which are
  // the picture's: one screen unit is 1 / sx of them across and 1 / sy up.
  const FrameSize& f = painter_.Size();
  const float cx = 1 / f.sx, cy = 1 / f.sy;
  const ClipRect page{x0, y0, x1, y1};
  const float viewportW = (x1 - x0) * f.sx;
  const float titlePx = std::clamp(viewportW * 0.042f, 16.0f, 26.0f), closePx = 16, hintPx = 14;
  // The bar: padding 10 / 14 / 22, its row as high as the close link (16 px text, 8 px padding,
  // a border of 1), over a gradient from black at 55 % to nothing.
  const float row = std::max(titlePx * 1.2f, closePx * 1.2f + 2 * 8 + 2);
  // The row is 37.2 px, as even the largest title needs only 31.2, so the bar is 69.2 px high and
  // the row's middle lies 28.6 px below the top.
  const float barH = (10 + row + 22) * cy, rowMiddle = y1 - (10 + row / 2) * cy;
  constexpr int kSteps = 24;
  for (int i = 0; i < kSteps; ++i) {
    const float a = 0.55f * (1 - (static_cast<float>(i) + 0.5f) / kSteps);
    const float top = y1 - barH * static_cast<float>(i) / kSteps,
                bottom = y1 - barH * static_cast<float>(i + 1) / kSteps;
    painter_.SolidRect(x0, bottom, x1, top, {0, 0, 0, a}, page);
  }
  // The close link at the right: a dark pill (radius 20) with a light border and its label.
  const float labelW = painter_.LineWidth(look.closeLabel, closePx);
  float titleRight = x1 - 14 * cx;
  if (!look.closeLabel.empty()) {
    // With sx 1, x1 800 and a label 40 wide, the pill runs from 708 to 786, the label starts at
    // 727 and the title must end by 696.
    const float bx1 = x1 - 14 * cx, bx0 = bx1 - labelW - (2 * 18 + 2) * cx;
    const float by0 = rowMiddle - (closePx * 0.6f + 9) * cy, by1 = rowMiddle + (closePx * 0.6f + 9) * cy;
    painter_.RoundedRect(bx0, by0, bx1, by1, 20, {0, 0, 0, 0.45f}, {1, 1, 1, 0.6f}, page);
    painter_.Line(look.closeLabel, closePx, Color::White(), bx0 + 19 * cx, rowMiddle, page);
    titleRight = bx0 - 12 * cx;
  }
  // The title at the left, with its shadow.
  const ClipRect titleClip = page.Intersect({x0, y0, titleRight, y1});
  painter_.Line(look.title, titlePx, {0, 0, 0, 0.6f}, x0 + 14 * cx, rowMiddle - cy, titleClip);
  painter_.Line(look.title, titlePx, Color::White(), x0 + 14 * cx, rowMiddle, titleClip);
  // The hint at the foot, in the middle: 18 px up, padding 6 / 14, on black at 45 %.
  if (!look.hint.empty()) {
    const float w = painter_.LineWidth(look.hint, hintPx) + 2 * 14 * cx, hh = (hintPx * 1.2f + 12) * cy;
    const float mid = (x0 + x1) / 2, bottom = y0 + 18 * cy;
    painter_.RoundedRect(mid - w / 2, bottom, mid + w / 2, bottom + hh, 14, {0, 0, 0, 0.45f}, {0, 0, 0, 0}, page);
    painter_.Line(look.hint, hintPx, Color::White(), mid - w / 2 + 14 * cx, bottom + hh / 2, page);
  }
}

void PagePainter::StandIn(const PageItem& page) {
  const Rect r = page.frame;
  const float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  const ClipRect all{x0, y0, x1, y1};
  const std::string& title = page.look.title;
  // Lengths here are screen units, not CSS pixels as in Chrome. The bar is a quarter of a low
  // frame, 50 at height 200, and stops growing at height 256.
  const float bar = std::min(64.0f, r.height / 4);
  painter_.SolidRect(x0, y0, x1, y1, {0.93f, 0.94f, 0.96f, 1}, all);
  painter_.SolidRect(x0, y1 - bar, x1, y1, {0.13f, 0.17f, 0.25f, 1}, all);
  painter_.SolidRect(x0 + 16, y1 - bar - 44, x1 - 16, y1 - bar - 10, {1, 1, 1, 1}, all);
  painter_.Text(title.empty() ? page.url : title, 28, Color::White(), {x0 + 20, y1 - bar, x1 - 20, y1}, all, true);
  painter_.Text(page.url, 18, {0.3f, 0.33f, 0.4f, 1}, {x0 + 28, y1 - bar - 44, x1 - 28, y1 - bar - 10}, all, true);
  if (!title.empty()) painter_.Text(title, 44, {0.2f, 0.25f, 0.35f, 1}, {x0, y0, x1, y1 - bar - 44}, all, true);
  // A fixed 35 % of the width: it tells that the page is loading, not how far it has got.
  if (page.loading) painter_.SolidRect(x0, y1 - bar - 4, x0 + r.width * 0.35f, y1 - bar, {0.3f, 0.6f, 1, 1}, all);
}

}  // namespace engine
