/*
 * Prints vectors and floats with two decimals through fixed stack buffers.
 */
#include "platform/base/Vector.h"

#include <cstdio>

namespace engine {

std::string Vector2::ToString() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f)", x, y);
  return buf;
}

std::string Vector3::ToString() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", x, y, z);
  return buf;
}

std::string FormatFixed2(float value) {
  // Ample for the largest finite float: 39 digits, sign, point and decimals.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

}  // namespace engine
