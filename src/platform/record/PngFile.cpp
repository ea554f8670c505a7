/*
 * Checks that a picture's size matches its pixel buffer before handing it to the PNG writer, and
 * shrinks pictures by averaging blocks of source pixels.
 */
#include "platform/record/PngFile.h"

#include <algorithm>

#include "platform/assets/PictureCodec.h"

namespace engine {

Status WritePng(const std::string& path, const FrameImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    return Error{path + ": no picture to write"};
  }
  // Frames are many: fast compression matters more than the last byte.
  return WritePng(path, image.width, image.height, image.rgba.data(), 2);
}

FrameImage Shrink(const FrameImage& image, int width, int height) {
  FrameImage out;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  if (image.width <= 0 || image.height <= 0) return out;
  for (int y = 0; y < height; ++y) {
    // Rows y0 up to but not including y1 feed row y: from 720 rows to 180, row 1 averages rows 4
    // to 7. The max keeps one source row when enlarging, so n is at least 1 in the division below:
    // from 2 rows to 4, row 0 gets y0 = 0 and y1 = 1.
    const int y0 = y * image.height / height, y1 = std::max(y0 + 1, (y + 1) * image.height / height);
    for (int x = 0; x < width; ++x) {
      const int x0 = x * image.width / width, x1 = std::max(x0 + 1, (x + 1) * image.width / width);
      unsigned sum[4] = {0, 0, 0, 0}, n = 0;
      for (int yy = y0; yy < y1; ++yy) {
        for (int xx = x0; xx < x1; ++xx) {
          const uint8_t* p = image.At(xx, yy);
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
          ++n;
        }
      }
      uint8_t* d = &out.rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(sum[c] / n);
    }
  }
  return out;
}

}  // namespace engine
