/*
 * Turns PNG bytes into RGBA sprites and RGBA pixels into PNG files, both through libpng. Decoding
 * uses its simplified interface, where failures come back as return values, and checks the claimed
 * size before any pixel memory is allocated. Writing uses the row interface, where an error jumps
 * back to the setjmp point.
 */
#include "platform/assets/PictureCodec.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace engine {

Result<SpritePtr> DecodePng(const uint8_t* data, size_t size, std::string name) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The length is tested first, so memcmp does not read past a shorter buffer.
  if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
    return Error{"not a PNG picture"};
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    // The message lives inside the image struct, so it is copied before that is released.
    const std::string why = image.message;
    png_image_free(&image);
    return Error{"broken PNG picture: " + why};
  }
  // Deflate expands at most about 1032 to 1: a header claiming far more pixels than the bytes
  // can hold is hostile, and refusing it keeps a tiny file from asking for gigabytes.
  const uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
  // A 100-byte input may claim at most 100 * 1100 + 4096 = 114096 pixels: 300x300 passes, 400x400
  // is refused.
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide ||
      pixels > static_cast<uint64_t>(size) * 1100 + 4096) {
    png_image_free(&image);
    return Error{"PNG picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 " pixels is out of range"};
  }
  // Set between the two read calls, this makes libpng convert grey, palette and other layouts to
  // four bytes a pixel. PNG_IMAGE_SIZE depends on it, so it must come before the resize.
  image.format = PNG_FORMAT_RGBA;
  auto sprite = std::make_shared<Sprite>();
  sprite->name = std::move(name);
  sprite->width = static_cast<int>(image.width);
  sprite->height = static_cast<int>(image.height);
  sprite->rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, sprite->rgba.data(), 0, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    return Error{"broken PNG picture: " + why};
  }
  png_image_free(&image);
  return SpritePtr(std::move(sprite));
}

Status WritePng(const std::string& path, int width, int height, const uint8_t* rgba, int compression) {
  if (width <= 0 || height <= 0 || !rgba) return Error{path + ": no picture to write"};
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Error{path + ": cannot be written"};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error in the calls below lands here again with a nonzero value, so both kinds of
  // failure share one cleanup. Don't create objects with destructors between here and
  // png_write_end: the jump would skip them.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return Error{path + ": PNG encoding failed"};
  }
  png_init_io(png, f);
  if (compression >= 0) png_set_compression_level(png, compression);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(width) * 4;
  // The row number is widened before multiplying, so the byte offset of a large picture does not
  // overflow int.
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgba + static_cast<size_t>(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (std::fclose(f) != 0) return Error{path + ": cannot be written"};
  return Status::Ok();
}

}  // namespace engine
