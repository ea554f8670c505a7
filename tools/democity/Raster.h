// A small RGBA raster with the drawing the demo content needs: fills, shapes, text through
// FreeType, and PNG output through the engine's PNG writer (PictureCodec.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace democity {

struct Rgba {
  uint8_t r, g, b, a;
};

class Raster {
 public:
  Raster(int width, int height, Rgba fill);

  int Width() const { return width_; }
  int Height() const { return height_; }
  void FillRect(int x, int y, int w, int h, Rgba c);
  void FillCircle(int cx, int cy, int radius, Rgba c);
  void FillTriangle(int x0, int y0, int x1, int y1, int x2, int y2, Rgba c);
  void Line(int x0, int y0, int x1, int y1, int thickness, Rgba c);
  void VerticalGradient(Rgba top, Rgba bottom);
  // Draws UTF-8 text centred on (cx, baselineY) with the given pixel size; false without a font.
  bool Text(const std::string& fontPath, const std::string& utf8, int cx, int baselineY, int pixelSize, Rgba c);
  // The advance width in pixels of UTF-8 text at the given pixel size; -1 without a font.
  static int TextWidth(const std::string& fontPath, const std::string& utf8, int pixelSize);
  // Writes an 8-bit RGBA PNG; the error names the file.
  engine::Status WritePng(const std::string& path) const;
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

 private:
  void Blend(int x, int y, Rgba c, uint8_t coverage);
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

// The first CJK-capable font found among the usual Debian locations, or "".
std::string FindCjkFont();

}  // namespace democity
