/*
 * Translates window events into finger, pointer, scroll and back key events and plays them to
 * Input a frame at a time. Mouse, wheel and touch handlers map the position to screen pixels and
 * call Push, which picks the stage; BeginFrame takes the front stage off the queue. Left button,
 * right button and wheel pinch share fingers 0 and 1, so their three flags keep them from starting
 * over one another. Finger state is tracked as of the end of the queue, not as Input has seen it
 * so far.
 */
#include "platform/window/DesktopInput.h"

#include <algorithm>

#include "platform/input/Input.h"
#include "platform/scene/Engine.h"

namespace engine {

namespace {
constexpr int kMouseFinger = 0;
constexpr int kSecondFinger = 1;
}  // namespace

// Appends to the last stage, so arrival order holds across stages. A press and release of finger 0
// between two frames give two stages, and a further press a third; the two presses of a right
// button share one, since their fingers differ.
void DesktopInput::Push(Event e) {
  const bool changesState = e.kind == Kind::Down || e.kind == Kind::Up;
  bool newStage = stages_.empty();
  if (!newStage && changesState) {
    for (const Event& q : stages_.back()) {
      if ((q.kind == Kind::Down || q.kind == Kind::Up) && q.finger == e.finger) newStage = true;
    }
  }
  // The back key has its own rule, apart from the fingers: its down and up never share a stage,
  // but either may share one with a finger's change.
  if (!newStage && (e.kind == Kind::BackDown || e.kind == Kind::BackUp)) {
    for (const Event& q : stages_.back()) {
      if (q.kind == Kind::BackDown || q.kind == Kind::BackUp) newStage = true;
    }
  }
  if (newStage) stages_.emplace_back();
  stages_.back().push_back(e);
  if (e.kind == Kind::Down) fingerDown_[e.finger] = true;
  if (e.kind == Kind::Up) fingerDown_[e.finger] = false;
}

// On a 1080 by 1920 screen the point (300, 400) gives (780, 1520), as far from the middle (540,
// 960) on the other side.
Vector2 DesktopInput::Mirror(Vector2 s) const {
  return {static_cast<float>(mapping_.screenWidth) - s.x, static_cast<float>(mapping_.screenHeight) - s.y};
}

// Takes the first index that was never used or whose Up is queued. With 0 and 1 down it gives 2;
// once 0 is lifted it gives 0 again, and Push keeps the new Down out of the stage that holds the
// old Up.
int DesktopInput::FreeFinger() const {
  for (int f = 0;; ++f) {
    auto it = fingerDown_.find(f);
    if (it == fingerDown_.end() || !it->second) return f;
  }
}

void DesktopInput::ButtonDown(int button, double x, double y) {
  const Vector2 at = mapping_.ToScreen(x, y);
  if (button == 1 && !leftDown_ && !rightDown_ && !wheelPinch_) {
    leftDown_ = true;
    Push({Kind::Down, kMouseFinger, at, 0});
  } else if (button == 3 && !leftDown_ && !rightDown_ && !wheelPinch_) {
    rightDown_ = true;
    Push({Kind::Down, kMouseFinger, at, 0});
    Push({Kind::Down, kSecondFinger, Mirror(at), 0});
  }
}

// Up carries no position, so the release point is queued as a Move first; otherwise the finger
// would lift where the last motion left it.
void DesktopInput::ButtonUp(int button, double x, double y) {
  Motion(x, y);
  if (button == 1 && leftDown_) {
    leftDown_ = false;
    Push({Kind::Up, kMouseFinger, {}, 0});
  } else if (button == 3 && rightDown_) {
    rightDown_ = false;
    Push({Kind::Up, kMouseFinger, {}, 0});
    Push({Kind::Up, kSecondFinger, {}, 0});
  }
}

void DesktopInput::Motion(double x, double y) {
  const Vector2 at = mapping_.ToScreen(x, y);
  if (leftDown_) {
    Push({Kind::Move, kMouseFinger, at, 0});
  } else if (rightDown_) {
    Push({Kind::Move, kMouseFinger, at, 0});
    Push({Kind::Move, kSecondFinger, Mirror(at), 0});
  }
}

void DesktopInput::Wheel(double notches, double x, double y, bool ctrl) {
  if (!ctrl) {
    // A mouse's pointer is somewhere even with no button down: the wheel acts there.
    if (!leftDown_ && !rightDown_ && !wheelPinch_) Push({Kind::Pointer, 0, mapping_.ToScreen(x, y), 0});
    Push({Kind::Scroll, 0, {}, static_cast<float>(notches)});
    return;
  }
  // A held button already owns the fingers that the pinch would need, so ctrl + wheel is dropped
  // meanwhile.
  if (leftDown_ || rightDown_) return;
  WheelPinch(notches, mapping_.ToScreen(x, y));
}

void DesktopInput::WheelPinch(double notches, Vector2 at) {
  if (!wheelPinch_) {
    wheelPinch_ = true;
    wheelGap_ = kWheelPinchGap;
    // The centre stays where the first notch came; later notches change only the gap, even if the
    // pointer has moved.
    wheelCentre_ = at;
    Push({Kind::Down, kMouseFinger, wheelCentre_ + Vector2{-wheelGap_ / 2, 0}, 0});
    Push({Kind::Down, kSecondFinger, wheelCentre_ + Vector2{wheelGap_ / 2, 0}, 0});
    // The fingers must be seen down in a frame of their own before they move.
    stages_.emplace_back();
  }
  // Each finger moves by one step, so the gap changes by two: one notch up from 120 gives 150.
  // Four notches down would give 0, but the floor of 20 keeps the fingers from meeting or
  // crossing.
  wheelGap_ = std::max(20.0f, wheelGap_ + static_cast<float>(notches) * 2 * kWheelPinchStep);
  Push({Kind::Move, kMouseFinger, wheelCentre_ + Vector2{-wheelGap_ / 2, 0}, 0});
  Push({Kind::Move, kSecondFinger, wheelCentre_ + Vector2{wheelGap_ / 2, 0}, 0});
  wheelIdle_ = 0;
}

void DesktopInput::TouchBegin(uint64_t sequence, double x, double y) {
  if (touchFinger_.count(sequence)) return;
  const int finger = FreeFinger();
  touchFinger_[sequence] = finger;
  Push({Kind::Down, finger, mapping_.ToScreen(x, y), 0});
}

void DesktopInput::TouchUpdate(uint64_t sequence, double x, double y) {
  auto it = touchFinger_.find(sequence);
  if (it != touchFinger_.end()) Push({Kind::Move, it->second, mapping_.ToScreen(x, y), 0});
}

void DesktopInput::TouchEnd(uint64_t sequence) {
  auto it = touchFinger_.find(sequence);
  if (it == touchFinger_.end()) return;
  Push({Kind::Up, it->second, {}, 0});
  touchFinger_.erase(it);
}

void DesktopInput::BackKey(bool down) { Push({down ? Kind::BackDown : Kind::BackUp, 0, {}, 0}); }

void DesktopInput::BeginFrame() {
  // Idle frames count only while the queue is empty, so the pinch never lifts before its queued
  // moves are delivered. The two Ups pushed here go out in this same frame.
  if (wheelPinch_ && stages_.empty() && ++wheelIdle_ >= wheelPinchLiftFrames) {
    wheelPinch_ = false;
    Push({Kind::Up, kMouseFinger, {}, 0});
    Push({Kind::Up, kSecondFinger, {}, 0});
  }
  if (stages_.empty()) return;
  Input* input = engine_.Get<Input>();
  std::vector<Event> stage = std::move(stages_.front());
  stages_.pop_front();
  // The stage has left the queue by now: without an Input its events are dropped, not kept for
  // later.
  if (!input) return;
  for (const Event& e : stage) {
    switch (e.kind) {
      case Kind::Down:
        input->TouchDown(e.finger, e.at);
        break;
      case Kind::Move:
        input->TouchMove(e.finger, e.at);
        break;
      case Kind::Up:
        input->TouchUp(e.finger);
        break;
      case Kind::Pointer:
        input->MovePointer(e.at);
        break;
      case Kind::Scroll:
        input->Scroll(e.amount);
        break;
      case Kind::BackDown:
        input->PressBackKey();
        break;
      case Kind::BackUp:
        input->ReleaseBackKey();
        break;
    }
  }
}

}  // namespace engine
