// Decoding of pictures (PNG) into sprites, for asset packs and content loading.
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

}  // namespace engine
