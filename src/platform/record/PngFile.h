// Writing a rendered picture (8-bit RGBA rows from the top) as a PNG file, through the PNG
// writer of PictureCodec.h, and shrinking one for a contact sheet. Pure functions.
#pragma once

#include <string>

#include "platform/base/Result.h"
#include "platform/render/RenderTarget.h"

namespace engine {

Status WritePng(const std::string& path, const FrameImage& image);
// A box-filtered copy of `image` at width x height.
FrameImage Shrink(const FrameImage& image, int width, int height);

}  // namespace engine
