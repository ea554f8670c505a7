/*
 * Draws shapes and text into one buffer of four bytes a pixel, rows from the top. Rectangles,
 * discs, triangles, lines, gradients and glyphs all reach the buffer through Blend, which clips
 * and mixes, so whatever is drawn later lies over what came before. Text and TextWidth open and
 * release their own FreeType library and face on each call, so no font state outlives a call.
 */
#include "Raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/assets/PictureCodec.h"

namespace democity {

Raster::Raster(int width, int height, Rgba fill) : width_(width), height_(height), pixels_(size_t(width) * height * 4) {
  FillRect(0, 0, width, height, fill);
}

// Source-over mixing in integers. The colour's alpha is first scaled by the coverage: alpha 230 at
// coverage 128 gives 230 * 128 / 255 = 115. Callers may pass points outside the picture, which are
// dropped here.
void Raster::Blend(int x, int y, Rgba c, uint8_t coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
  const int a = c.a * coverage / 255;
  p[0] = static_cast<uint8_t>((c.r * a + p[0] * (255 - a)) / 255);
  p[1] = static_cast<uint8_t>((c.g * a + p[1] * (255 - a)) / 255);
  p[2] = static_cast<uint8_t>((c.b * a + p[2] * (255 - a)) / 255);
  p[3] = static_cast<uint8_t>(std::min(255, a + p[3] * (255 - a) / 255));
}

void Raster::FillRect(int x, int y, int w, int h, Rgba c) {
  for (int j = std::max(0, y); j < std::min(height_, y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(width_, x + w); ++i) Blend(i, j, c, 255);
  }
}

void Raster::FillCircle(int cx, int cy, int radius, Rgba c) {
  for (int j = cy - radius; j <= cy + radius; ++j) {
    for (int i = cx - radius; i <= cx + radius; ++i) {
      const int dx = i - cx, dy = j - cy;
      if (dx * dx + dy * dy <= radius * radius) Blend(i, j, c, 255);
    }
  }
}

void Raster::FillTriangle(int x0, int y0, int x1, int y1, int x2, int y2, Rgba c) {
  const int minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
  const int minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
  // Twice the signed area of the triangle a, b, p; its sign tells on which side of the edge a-b
  // the point lies.
  auto edge = [](int ax, int ay, int bx, int by, int px, int py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  };
  for (int j = minY; j <= maxY; ++j) {
    for (int i = minX; i <= maxX; ++i) {
      const int e0 = edge(x0, y0, x1, y1, i, j), e1 = edge(x1, y1, x2, y2, i, j), e2 = edge(x2, y2, x0, y0, i, j);
      // Accepting all-positive or all-negative signs lets the corners come in either winding; zero
      // counts as inside, so the edges are drawn too. For (0,0), (4,0), (0,4) the point (1,1)
      // gives 4, 8 and 4.
      if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) Blend(i, j, c, 255);
    }
  }
}

void Raster::Line(int x0, int y0, int x1, int y1, int thickness, Rgba c) {
  // The extra step keeps the divisor above zero when both ends coincide, and s = steps lands
  // exactly on the end point.
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
  for (int s = 0; s <= steps; ++s) {
    const int x = x0 + (x1 - x0) * s / steps;
    const int y = y0 + (y1 - y0) * s / steps;
    FillRect(x - thickness / 2, y - thickness / 2, thickness, thickness, c);
  }
}

void Raster::VerticalGradient(Rgba top, Rgba bottom) {
  for (int j = 0; j < height_; ++j) {
    // A picture one row high has no span to divide by and takes the top colour.
    const float t = height_ > 1 ? float(j) / float(height_ - 1) : 0;
    const Rgba c{static_cast<uint8_t>(top.r + (bottom.r - top.r) * t),
                 static_cast<uint8_t>(top.g + (bottom.g - top.g) * t),
                 static_cast<uint8_t>(top.b + (bottom.b - top.b) * t), 255};
    FillRect(0, j, width_, 1, c);
  }
}

namespace {
// Decodes one UTF-8 code point; advances i. Bad bytes read as U+FFFD.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra = (b0 >= 0xF0) ? 3 : (b0 >= 0xE0) ? 2 : (b0 >= 0xC0) ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 following bytes. E5 9B AD
  // starts as 5, becomes 0x15B, then 0x56ED.
  char32_t cp = b0 & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}
}  // namespace

bool Raster::Text(const std::string& fontPath, const std::string& utf8, int cx, int baselineY, int pixelSize, Rgba c) {
  if (fontPath.empty()) return false;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return false;
  FT_Face face;
  if (FT_New_Face(lib, fontPath.c_str(), 0, &face)) {
    // The library is already open here, so this early return has to release it.
    FT_Done_FreeType(lib);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  std::vector<char32_t> cps;
  for (size_t i = 0; i < utf8.size();) cps.push_back(NextCodePoint(utf8, i));
  // Measure, then draw centred.
  long width = 0;
  for (char32_t cp : cps) {
    // Advances are in 1/64 pixel, hence the shift. A glyph that fails to load adds no width here
    // and is skipped below, so the rest stays centred.
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x >> 6;
  }
  long pen = cx - width / 2;
  for (char32_t cp : cps) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned row = 0; row < g->bitmap.rows; ++row) {
      for (unsigned col = 0; col < g->bitmap.width; ++col) {
        // Rows are pitch bytes apart, which can differ from the glyph's width.
        const uint8_t cov = g->bitmap.buffer[row * g->bitmap.pitch + col];
        // bitmap_top counts upwards from the baseline while picture rows run downwards, so it is
        // subtracted.
        if (cov) Blend(int(pen + g->bitmap_left + col), int(baselineY - g->bitmap_top + row), c, cov);
      }
    }
    pen += g->advance.x >> 6;
  }
  // The face belongs to the library and has to go first.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return true;
}

// Sums advances as Text does in its measuring pass; the two must stay in step for the result to
// match what is drawn. Empty text with a usable font gives 0, not -1.
int Raster::TextWidth(const std::string& fontPath, const std::string& utf8, int pixelSize) {
  if (fontPath.empty()) return -1;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return -1;
  FT_Face face;
  if (FT_New_Face(lib, fontPath.c_str(), 0, &face)) {
    FT_Done_FreeType(lib);
    return -1;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
  long width = 0;
  for (size_t i = 0; i < utf8.size();) {
    if (FT_Load_Char(face, NextCodePoint(utf8, i), FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x >> 6;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return int(width);
}

engine::Status Raster::WritePng(const std::string& path) const {
  return engine::WritePng(path, width_, height_, pixels_.data());
}

std::string FindCjkFont() {
  const char* candidates[] = {
      "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
      "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/arphic/uming.ttc",
  };
  for (const char* c : candidates) {
    // List order is preference order. Only existence is checked, so a file FreeType cannot open
    // still shows up later as Text returning false.
    if (std::filesystem::exists(c)) return c;
  }
  return "";
}

}  // namespace democity
