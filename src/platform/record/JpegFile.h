// Reading a JPEG file (a panorama's picture) as 8-bit RGBA rows from the top. A pure function.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "platform/render/RenderTarget.h"

namespace engine {

// Refuses a picture wider or higher than this (a bound on what a file can make us allocate).
inline constexpr int kMaxJpegSide = 16384;

Result<std::shared_ptr<FrameImage>> ReadJpeg(const std::string& path);

}  // namespace engine
