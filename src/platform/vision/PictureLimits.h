// The largest picture the vision wing takes, and the checks every reader of pictures makes
// with it: camera frames (a device, a video file, numbered pictures), calibration photos
// (kqcalib) and target pictures (kqtarget, the target database).
//
// A reader refuses a larger picture when it opens it, from the size the file's header or the
// stream's parameters claim, before one pixel is decoded: a picture of 16000 x 16000 costs
// gigabytes (the colour and grey copies, the pyramid, the features) where a phone's camera
// gives a few megapixels. docs/tracker.md documents the limit. Plain functions, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Result.h"

namespace engine {

struct VisionPictureLimit {
  // At most this many pixels on either side...
  static constexpr int kMaxSide = 8192;
  // ...and this many in all (8192 x 4096; a 4K camera's frame has 8.3 million).
  static constexpr int64_t kMaxPixels = int64_t{8192} * 4096;
};

struct PictureSize {
  int width = 0;
  int height = 0;
};

// Whether a picture of width x height is within the limit (and not empty).
constexpr bool WithinPictureLimit(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= VisionPictureLimit::kMaxSide && height <= VisionPictureLimit::kMaxSide &&
         width * height <= VisionPictureLimit::kMaxPixels;
}

// Ok for a picture of width x height within the limit (and not empty); else an error that
// says "<what> is WxH pixels: ..." and what the limit is.
Status CheckPictureSize(int64_t width, int64_t height, const std::string& what);

// The size a picture file's header claims: PNG, JPEG, BMP, PNM (P1-P6) and WebP are read;
// none for another format or a header that does not read (the decoder then says what is
// wrong). Reads a few bytes at the start (a JPEG's segments up to its frame header).
std::optional<PictureSize> PictureFileSize(const std::string& path);

// Both: an error when the file's header claims a size over the limit; ok when it does not, or
// when the format is not one PictureFileSize reads.
Status CheckPictureFile(const std::string& path, const std::string& what);

}  // namespace engine
