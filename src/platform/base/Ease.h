// Ease curves: how a tween's progress in time maps to progress in value.
//
// Plain functions of t in [0, 1] that answer 0 at t = 0 and 1 at t = 1, with no overshoot, so
// that rotations and positions stay between their ends. Used by the TweenEngine; nothing owns
// them.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

enum class Ease : uint8_t {
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
};

// The eased progress for a time progress t (clamped to [0, 1]).
float EaseValue(Ease ease, float t);
// "Linear", "InOutSine", ...
std::string_view EaseName(Ease ease);

}  // namespace engine
