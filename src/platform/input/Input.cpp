#include "platform/input/Input.h"

#include <algorithm>

#include "platform/scene/Engine.h"

namespace engine {

Input::Input(Engine& engine)
    : frame_(engine.AddFrameHook(FrameStage::Input, [this, &engine] {
        BeginFrame();
        // The device back key is an input the app acts on directly (no recogniser reports it).
        if (backDown_) engine.GetTrace().Emit(kinds::kInputBackKey, {TraceField(keys::kPhase, "down")});
        if (backUp_) engine.GetTrace().Emit(kinds::kInputBackKey, {TraceField(keys::kPhase, "up")});
      })) {}

void Input::MovePointer(Vector2 to) { queue_.push_back({Kind::Move, 0, to, 0}); }
void Input::PressButton(int button) { queue_.push_back({Kind::Down, button, {}, 0}); }
void Input::ReleaseButton(int button) { queue_.push_back({Kind::Up, button, {}, 0}); }
void Input::Scroll(float delta) { queue_.push_back({Kind::Scroll, 0, {}, delta}); }
void Input::PressBackKey() { queue_.push_back({Kind::BackDown, 0, {}, 0}); }
void Input::ReleaseBackKey() { queue_.push_back({Kind::BackUp, 0, {}, 0}); }
void Input::TouchDown(int finger, Vector2 at) { queue_.push_back({Kind::TouchDown, finger, at, 0}); }
void Input::TouchMove(int finger, Vector2 to) { queue_.push_back({Kind::TouchMove, finger, to, 0}); }
void Input::TouchUp(int finger) { queue_.push_back({Kind::TouchUp, finger, {}, 0}); }

Touch* Input::FindTouch(int finger) {
  for (auto& t : touches_) {
    if (t.fingerId == finger) return &t;
  }
  return nullptr;
}

Input::OverlayId Input::AddOverlay(Vector2 min, Vector2 max, std::function<void(Vector2)> onTouch) {
  overlays_.push_back({nextOverlay_, min, max, std::move(onTouch)});
  return nextOverlay_++;
}

void Input::MoveOverlay(OverlayId id, Vector2 min, Vector2 max) {
  for (auto& o : overlays_) {
    if (o.id == id) {
      o.min = min;
      o.max = max;
    }
  }
}

void Input::RemoveOverlay(OverlayId id) {
  std::erase_if(overlays_, [id](const Overlay& o) { return o.id == id; });
}

// Searches from the back, so the area added last wins where two overlap. The upper edges are
// exclusive: an area from 0 to 100 takes x = 0 but not x = 100, which falls to a neighbour that
// starts there.
const Input::Overlay* Input::OverlayAt(Vector2 p) const {
  for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
    if (p.x >= it->min.x && p.x < it->max.x && p.y >= it->min.y && p.y < it->max.y) return &*it;
  }
  return nullptr;
}

bool Input::Claimed(const std::vector<int>& claims, int index) const {
  return std::find(claims.begin(), claims.end(), index) != claims.end();
}

void Input::BeginFrame() {
  for (int b = 0; b < kButtons; ++b) down_[b] = up_[b] = false;
  backDown_ = backUp_ = false;
  scroll_ = 0;
  // Touches that ended last frame are gone; the rest stand still unless moved below.
  touches_.erase(
      std::remove_if(touches_.begin(), touches_.end(),
                     [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
      touches_.end());
  for (auto& t : touches_) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }

  // Swapping leaves queue_ free for events that an overlay callback feeds later in this call; they
  // wait for the next frame.
  applying_.swap(queue_);
  queue_.clear();
  // What the overlays took, told after the events are applied (a listener may move overlays).
  std::vector<std::pair<std::function<void(Vector2)>, Vector2>> taken;
  for (const Event& e : applying_) {
    switch (e.kind) {
      case Kind::Move:
        pointer_ = e.at;
        break;
      case Kind::Down:
        if (const Overlay* o = OverlayAt(pointer_)) {
          claimedButtons_.push_back(e.index);
          // The callback is copied, so it still works if an earlier callback removes this overlay.
          taken.emplace_back(o->onTouch, pointer_);
          break;
        }
        if (Valid(e.index)) {
          down_[e.index] = true;
          held_[e.index] = true;
        }
        break;
      case Kind::Up:
        // The claim decides, not the pointer's present place: a press that began on an overlay and
        // is released outside it still sets no up flag.
        if (Claimed(claimedButtons_, e.index)) {
          std::erase(claimedButtons_, e.index);
          break;
        }
        if (Valid(e.index)) {
          up_[e.index] = true;
          held_[e.index] = false;
        }
        break;
      case Kind::Scroll:
        scroll_ += e.amount;
        break;
      case Kind::BackDown:
        backDown_ = true;
        backHeld_ = true;
        break;
      case Kind::BackUp:
        backUp_ = true;
        backHeld_ = false;
        break;
      case Kind::TouchDown: {
        if (const Overlay* o = OverlayAt(e.at)) {
          if (!Claimed(claimedFingers_, e.index)) claimedFingers_.push_back(e.index);
          taken.emplace_back(o->onTouch, e.at);
          break;
        }
        // A finger that is still claimed stays with its overlay, even when a second down event for
        // it lies outside.
        if (Claimed(claimedFingers_, e.index)) break;
        Touch* t = FindTouch(e.index);
        if (!t) {
          touches_.push_back({e.index, e.at, {}, TouchPhase::Began});
        } else {
          t->position = e.at;
          t->phase = TouchPhase::Began;
        }
        if (e.index == 0) {
          // A finger lands where it lands: the jump of the pointer is not motion.
          pointer_ = lastPointer_ = e.at;
          down_[0] = held_[0] = true;
        }
        break;
      }
      case Kind::TouchMove:
        if (Claimed(claimedFingers_, e.index)) break;
        if (Touch* t = FindTouch(e.index)) {
          // Several moves in one frame add up: from x = 10 to 14 and then 11 gives 4 - 3 = 1.
          t->deltaPosition += e.at - t->position;
          t->position = e.at;
          // Began outlasts a move in the same frame, so a reader cannot miss the start of the
          // touch.
          if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
          if (e.index == 0) pointer_ = e.at;
        }
        break;
      case Kind::TouchUp:
        if (Claimed(claimedFingers_, e.index)) {
          std::erase(claimedFingers_, e.index);
          break;
        }
        if (Touch* t = FindTouch(e.index)) {
          // The touch stays in the list for this frame, so readers can see it end; the next
          // BeginFrame erases it.
          t->phase = TouchPhase::Ended;
          if (e.index == 0) {
            up_[0] = true;
            held_[0] = false;
          }
        }
        break;
    }
  }
  applying_.clear();
  // A finger landing at x = 100 has reset lastPointer_ to 100; if it then moves to 103 in the same
  // frame, the motion is 3, wherever the pointer was before.
  pointerDelta_ = pointer_ - lastPointer_;
  lastPointer_ = pointer_;
  for (auto& [onTouch, at] : taken) {
    if (onTouch) onTouch(at);
  }
}

}  // namespace engine
