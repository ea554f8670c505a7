/*
 * Encodes an RGBA picture to a PNG file through libpng, and averages a picture down to a smaller
 * one. The two functions are independent and keep no state between calls.
 */
#include "platform/record/PngFile.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace engine {

Status WritePng(const std::string& path, const FrameImage& image) {
  // Checked before the file is opened, so a refused picture leaves an existing file untouched.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    return Error{path + ": no picture to write"};
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Error{path + ": cannot be written"};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports a fatal error by jumping back to this setjmp, which then returns non-zero; one
  // branch therefore cleans up after failed creation and failed encoding alike.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return Error{path + ": PNG encoding failed"};
  }
  png_init_io(png, f);
  // Frames are many: fast compression matters more than the last byte.
  png_set_compression_level(png, 2);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // libpng takes non-const row pointers, but writing only reads the pixels. The rows point into
    // the image, so nothing is copied here.
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(image.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a full disk can first show up as a failed
  // close.
  if (std::fclose(f) != 0) return Error{path + ": cannot be written"};
  return Status::Ok();
}

FrameImage Shrink(const FrameImage& image, int width, int height) {
  FrameImage out;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  if (image.width <= 0 || image.height <= 0) return out;
  for (int y = 0; y < height; ++y) {
    // When shrinking, the boxes tile the source without gaps: 5 pixels to 2 gives 0-1 and 2-4. The
    // max keeps a box at least one pixel wide when enlarging, so n below is not zero. Width and
    // height are mapped separately, so the aspect ratio may change.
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
