/*
 * Folds the bytes into a 64-bit number one after another, so their order counts; empty input gives
 * the starting value.
 */
#include "platform/base/ContentHash.h"

#include <cstdio>

namespace engine {

uint64_t ContentHash64(const uint8_t* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

std::string ContentHash(const uint8_t* data, size_t size) {
  // Sixteen digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(ContentHash64(data, size)));
  return text;
}

}  // namespace engine
