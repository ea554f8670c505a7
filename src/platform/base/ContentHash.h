// A content hash of bytes: 64-bit FNV-1a, written as 16 lower-case hex digits. It names a
// version of a file (the server layout's manifest, the asset server's ETag, the asset cache's
// check that a stored validator belongs to the bytes it sits beside); it is no defence against
// anyone who crafts a collision, and nothing here relies on it for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

uint64_t ContentHash64(const uint8_t* data, size_t size);
// ContentHash64 as 16 hex digits.
std::string ContentHash(const uint8_t* data, size_t size);
inline std::string ContentHash(std::string_view text) {
  return ContentHash(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace engine
