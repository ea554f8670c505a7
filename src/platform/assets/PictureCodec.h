// PNG pictures: decoding into sprites, for asset packs and content loading, and the one PNG
// writer of the engine and its tools (recorded frames, contact sheets, generated content).
//
// Pure functions; the decoded sprite is new and owned by the caller. Bad or hostile input
// (a broken file, a size out of reason for the bytes given) is an error, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/Result.h"
#include "platform/scene/Sprite.h"

namespace engine {

// The largest side, in pixels, of a picture that is decoded.
inline constexpr uint32_t kMaxPictureSide = 16384;

// Decodes PNG bytes to 8-bit RGBA rows from the top; the sprite gets `name`.
Result<SpritePtr> DecodePng(const uint8_t* data, size_t size, std::string name);

// Writes `width` x `height` 8-bit RGBA pixels, rows from the top, as a PNG file; zlib's
// `compression` level from 0 to 9, or -1 for libpng's own. The error names the file.
Status WritePng(const std::string& path, int width, int height, const uint8_t* rgba, int compression = -1);

}  // namespace engine
