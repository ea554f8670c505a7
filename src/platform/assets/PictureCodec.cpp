/*
 * Decodes a PNG held in memory with libpng's simplified API, in two steps: the header first, then
 * the pixels once the claimed size has passed the limits. Error returns after the read has begun
 * free the image struct first.
 */
#include "platform/assets/PictureCodec.h"

#include <png.h>

#include <cstring>
#include <memory>

namespace engine {

Result<SpritePtr> DecodePng(const uint8_t* data, size_t size, std::string name) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
    return Error{"not a PNG picture"};
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    const std::string why = image.message;
    png_image_free(&image);
    return Error{"broken PNG picture: " + why};
  }
  // Deflate expands at most about 1032 to 1: a header claiming far more pixels than the bytes
  // can hold is hostile, and refusing it keeps a tiny file from asking for gigabytes.
  const uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
  // A file of 100 bytes may claim at most 100 * 1100 + 4096 = 114096 pixels, so 300x300 passes and
  // 400x400 is refused.
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide ||
      pixels > static_cast<uint64_t>(size) * 1100 + 4096) {
    png_image_free(&image);
    return Error{"PNG picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 " pixels is out of range"};
  }
  // Has to be set before PNG_IMAGE_SIZE, which computes the buffer from it: four bytes per pixel,
  // so 24 for a 2x3 picture.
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

}  // namespace engine
