// An RGBA colour with components in [0, 1].
#pragma once

namespace engine {

struct Color {
  float r = 1;
  float g = 1;
  float b = 1;
  float a = 1;

  bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color White() { return {1, 1, 1, 1}; }
};

}  // namespace engine
