/*
 * Maps time progress to value progress with closed formulas, and gives each curve its name. Both
 * functions hold no state and fall back to linear for a value outside the enumeration.
 */
#include "platform/base/Ease.h"

#include <algorithm>
#include <cmath>

namespace engine {

float EaseValue(Ease ease, float t) {
  // Clamped first, so a tween that runs past its end stays at the end value.
  t = std::clamp(t, 0.0f, 1.0f);
  constexpr float kHalfPi = 1.5707964f;
  constexpr float kPiF = 3.1415927f;
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1.0f - std::cos(t * kHalfPi);
    case Ease::OutSine:
      return std::sin(t * kHalfPi);
    case Ease::InOutSine:
      return -0.5f * (std::cos(kPiF * t) - 1.0f);
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2.0f - t);
    case Ease::InOutQuad:
      // Two parabolas that meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 1 - 2 * 0.0625 =
      // 0.875.
      return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic: {
      const float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    case Ease::InOutCubic: {
      if (t < 0.5f) return 4.0f * t * t * t;
      const float u = 1.0f - t;
      // The mirrored half: t = 0.75 gives 1 - 4 * 0.015625 = 0.9375.
      return 1.0f - 4.0f * u * u * u;
    }
  }
  return t;
}

std::string_view EaseName(Ease ease) {
  switch (ease) {
    case Ease::Linear:
      return "Linear";
    case Ease::InSine:
      return "InSine";
    case Ease::OutSine:
      return "OutSine";
    case Ease::InOutSine:
      return "InOutSine";
    case Ease::InQuad:
      return "InQuad";
    case Ease::OutQuad:
      return "OutQuad";
    case Ease::InOutQuad:
      return "InOutQuad";
    case Ease::InCubic:
      return "InCubic";
    case Ease::OutCubic:
      return "OutCubic";
    case Ease::InOutCubic:
      return "InOutCubic";
  }
  return "Linear";
}

}  // namespace engine
