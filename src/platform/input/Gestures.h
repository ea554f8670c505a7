// Gestures: what the gesture recogniser reports, and the interface of the components that
// listen to it.
//
// Every gesture carries the fingers taking part (index = the finger id of the touch screen, 0
// for the mouse), screen positions in pixels (origin at the bottom left, y up) and the
// selected scene object: the object whose collider the recogniser's ray cast through the
// gesture's point hits first (none when nothing is hit or there is no main camera). Drags and
// pinches are continuous: Started once, Updated in every frame in which they moved, Ended once
// (also when they fail, e.g. a second finger comes down during a one-finger drag). Taps,
// swipes and finger events are single reports. Plain values, made by the GestureRecognizer for
// the length of one call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/Ref.h"
#include "platform/base/Vector.h"

namespace engine {

class SceneObject;

enum class GesturePhase : uint8_t { Started, Updated, Ended };
enum class SwipeDirection : uint8_t { Right, Left, Up, Down };

// "Started", "Updated", "Ended".
std::string_view PhaseName(GesturePhase phase);
// "Right", "Left", "Up", "Down".
std::string_view DirectionName(SwipeDirection direction);

struct GestureFinger {
  int index = 0;
  Vector2 position;
  Vector2 startPosition;  // where it came down
};

// The fingers of one gesture, in the order they came down; fixed capacity, no allocation.
class FingerList {
 public:
  static constexpr size_t kCapacity = 10;

  size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  const GestureFinger& operator[](size_t i) const { return items_[i]; }
  const GestureFinger* begin() const { return items_.data(); }
  const GestureFinger* end() const { return items_.data() + count_; }
  void Add(const GestureFinger& f) {
    if (count_ < kCapacity) items_[count_++] = f;
  }

 private:
  std::array<GestureFinger, kCapacity> items_{};
  size_t count_ = 0;
};

struct TapGesture {
  Vector2 position;
  FingerList fingers;
  ObjectRef selection;
  float duration = 0;  // seconds the finger was down
};

struct DragGesture {
  GesturePhase phase = GesturePhase::Started;
  Vector2 position;
  Vector2 startPosition;  // where the drag began to move
  Vector2 deltaMove;      // pixels since the previous report (Started: since the finger came down)
  Vector2 totalMove;      // pixels since the finger came down
  FingerList fingers;
  ObjectRef selection;  // under the point where the finger came down
};

struct PinchGesture {
  GesturePhase phase = GesturePhase::Started;
  Vector2 position;  // midway between the two fingers
  float gap = 0;     // pixels between the fingers
  float delta = 0;   // change of the gap since the previous report
  FingerList fingers;
  ObjectRef selection;  // under the midpoint where the pinch began
};

struct SwipeGesture {
  SwipeDirection direction = SwipeDirection::Right;
  float velocity = 0;  // pixels per second, start to end
  Vector2 move;        // pixels, start to end
  Vector2 position;
  Vector2 startPosition;
  FingerList fingers;
  ObjectRef selection;  // under the start point
};

struct FingerEvent {
  int index = 0;
  Vector2 position;
  ObjectRef selection;
  float timeHeld = 0;  // seconds; 0 when it comes down
};

// Implemented by components that take gestures; they register with GestureRecognizer::Listen.
class GestureListener {
 public:
  virtual void OnTap(const TapGesture&) {}
  virtual void OnDrag(const DragGesture&) {}
  virtual void OnPinch(const PinchGesture&) {}
  virtual void OnSwipe(const SwipeGesture&) {}
  virtual void OnFingerDown(const FingerEvent&) {}
  virtual void OnFingerUp(const FingerEvent&) {}

 protected:
  ~GestureListener() = default;
};

}  // namespace engine
