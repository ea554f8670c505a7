/*
 * Maps the gesture enumerators to fixed words with one switch each; the returned views refer to
 * string literals, so they never dangle.
 */
#include "platform/input/Gestures.h"

namespace engine {

std::string_view PhaseName(GesturePhase phase) {
  switch (phase) {
    case GesturePhase::Started:
      return "Started";
    case GesturePhase::Updated:
      return "Updated";
    case GesturePhase::Ended:
      return "Ended";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::string_view DirectionName(SwipeDirection direction) {
  switch (direction) {
    case SwipeDirection::Right:
      return "Right";
    case SwipeDirection::Left:
      return "Left";
    case SwipeDirection::Up:
      return "Up";
    case SwipeDirection::Down:
      return "Down";
  }
  return "";
}

}  // namespace engine
