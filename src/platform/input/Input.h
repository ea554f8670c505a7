// Input: pointer buttons, pointer position and motion, scroll wheel, touches and the device
// back key, as the app reads them during one frame.
//
// Sources (the headless feed of tests and scenarios, later a window or a touch screen) queue
// events at any time; the engine applies them at the start of the next frame, so "went down
// this frame" means "since the previous frame". Several events of one button in one frame are
// all seen (a press and a release in the same frame: down and up, not held). The primary
// pointer button mirrors finger 0 of the touch screen, as a phone reports it; a finger coming
// down moves the pointer there without counting the jump as pointer motion. Pointer motion is
// read in pixels (PointerDelta) or in motion units (PointerMotion: pixels times
// motionPerPixel), the scale that look and pan speeds of camera controllers are tuned in.
// Overlays (native views drawn over the app, such as a shown web view) claim a screen area: a
// touch or a click that begins inside one belongs to it for as long as it lasts and never
// reaches the app. Made by the platform's assembly (InstallPlatform) and owned by the engine;
// it samples its feed at the engine's Input stage, the first of every frame, for as long as it
// lives.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/Subscription.h"
#include "platform/base/Vector.h"
#include "platform/scene/Service.h"

namespace engine {

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;  // since the previous frame
  TouchPhase phase = TouchPhase::Began;
};

class Input : public Service {
 public:
  static constexpr int kButtons = 3;  // 0 primary, 1 secondary, 2 middle

  explicit Input(Engine& engine);

  // ---- this frame ----
  bool GetButton(int button) const { return Valid(button) && held_[button]; }
  bool GetButtonDown(int button) const { return Valid(button) && down_[button]; }
  bool GetButtonUp(int button) const { return Valid(button) && up_[button]; }
  bool AnyButtonDown() const { return down_[0] || down_[1] || down_[2]; }
  // Pixels, origin at the bottom left of the screen.
  Vector2 PointerPosition() const { return pointer_; }
  Vector2 PointerDelta() const { return pointerDelta_; }
  // Horizontal and vertical motion since the last frame in motion units (x right, y up).
  Vector2 PointerMotion() const { return pointerDelta_ * motionPerPixel; }
  float ScrollDelta() const { return scroll_; }
  bool BackKeyDown() const { return backDown_; }
  bool BackKeyUp() const { return backUp_; }
  bool BackKeyHeld() const { return backHeld_; }
  const std::vector<Touch>& Touches() const { return touches_; }

  // ---- feed (applied at the start of the next frame) ----
  void MovePointer(Vector2 to);
  void PressButton(int button);
  void ReleaseButton(int button);
  void Scroll(float delta);
  void PressBackKey();
  void ReleaseBackKey();
  void TouchDown(int finger, Vector2 at);
  void TouchMove(int finger, Vector2 to);
  void TouchUp(int finger);

  // Applies the events fed since the last frame (at the start of every frame).
  void BeginFrame();

  // ---- overlays ----
  using OverlayId = uint64_t;
  // Claims the screen area from `min` to `max` (pixels, origin bottom left) for an overlay;
  // `onTouch` hears where each touch or click it takes begins. Areas added later lie on top.
  OverlayId AddOverlay(Vector2 min, Vector2 max, std::function<void(Vector2)> onTouch);
  void MoveOverlay(OverlayId id, Vector2 min, Vector2 max);
  // Touches the overlay has taken stay away from the app until they end.
  void RemoveOverlay(OverlayId id);

  // Motion units per pixel of pointer travel.
  float motionPerPixel = 0.1f;

 private:
  enum class Kind : uint8_t { Move, Down, Up, Scroll, BackDown, BackUp, TouchDown, TouchMove, TouchUp };
  struct Event {
    Kind kind;
    int index;
    Vector2 at;
    float amount;
  };
  static bool Valid(int b) { return b >= 0 && b < kButtons; }
  Touch* FindTouch(int finger);
  struct Overlay {
    OverlayId id;
    Vector2 min, max;
    std::function<void(Vector2)> onTouch;
  };
  // The overlay under a point, or nullptr.
  const Overlay* OverlayAt(Vector2 p) const;
  bool Claimed(const std::vector<int>& claims, int index) const;

  std::vector<Overlay> overlays_;
  OverlayId nextOverlay_ = 1;
  // Fingers and buttons whose press began on an overlay.
  std::vector<int> claimedFingers_;
  std::vector<int> claimedButtons_;

  std::vector<Event> queue_;
  std::vector<Event> applying_;
  bool held_[kButtons] = {};
  bool down_[kButtons] = {};
  bool up_[kButtons] = {};
  Vector2 pointer_;
  Vector2 lastPointer_;
  Vector2 pointerDelta_;
  float scroll_ = 0;
  bool backDown_ = false;
  bool backUp_ = false;
  bool backHeld_ = false;
  std::vector<Touch> touches_;
  Subscription frame_;
};

}  // namespace engine
