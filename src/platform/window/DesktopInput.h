// Input as on a phone, from a desktop's mouse, keyboard and touch screen.
//
//   left button            one finger (finger 0): down, move, up, so the gesture recogniser
//                          reads taps and drags as it reads a finger
//   right button drag      two fingers (0 and 1) for a pinch: finger 0 under the pointer,
//                          finger 1 mirrored through the middle of the screen, so dragging
//                          towards or away from the middle pinches in or out
//   ctrl + wheel           a pinch around the pointer: two fingers 120 px apart, each notch
//                          moving them 15 px further apart (wheel up) or closer (wheel down);
//                          they lift a quarter of a second after the last notch
//   wheel                  the scroll wheel, where the pointer is (over the spot list it
//                          scrolls the list, as a drag does)
//   touch screen           each touch sequence is a finger (the lowest free index)
//   Escape, Backspace      the device back key (the shell sends it into a shown web view)
//
// Events arrive between frames in window pixels; the app reads whole frames. So that nothing is
// lost when a press and its release come within one frame, the events are handed to Input in
// stages: one stage per frame (BeginFrame, called by the shell before every engine step), and a
// finger's second change of state (down after up, up after down) waits for the next stage.
// Owned by the desktop shell; it reaches Input through the engine at every use.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/base/Vector.h"
#include "platform/window/ScreenMapping.h"

namespace engine {

class Engine;

class DesktopInput {
 public:
  explicit DesktopInput(Engine& engine) : engine_(engine) {}

  void SetMapping(const ScreenMapping& mapping) { mapping_ = mapping; }
  const ScreenMapping& Mapping() const { return mapping_; }

  // ---- window events (window pixels, origin top left) ----
  // button: 1 left, 2 middle, 3 right, as the toolkits number them.
  void ButtonDown(int button, double x, double y);
  void ButtonUp(int button, double x, double y);
  void Motion(double x, double y);
  // Notches: positive away from the user (up).
  void Wheel(double notches, double x, double y, bool ctrl);
  void TouchBegin(uint64_t sequence, double x, double y);
  void TouchUpdate(uint64_t sequence, double x, double y);
  void TouchEnd(uint64_t sequence);
  void BackKey(bool down);

  // Hands one stage of events to Input; call before every engine step.
  void BeginFrame();

  // Frames that the ctrl+wheel pinch waits after its last notch before lifting (a quarter of a
  // second at 100 frames per second).
  int wheelPinchLiftFrames = 25;
  static constexpr float kWheelPinchGap = 120;
  static constexpr float kWheelPinchStep = 15;

 private:
  enum class Kind : uint8_t { Down, Move, Up, Pointer, Scroll, BackDown, BackUp };
  struct Event {
    Kind kind;
    int finger;
    Vector2 at;
    float amount;
  };
  void Push(Event e);
  void WheelPinch(double notches, Vector2 at);
  Vector2 Mirror(Vector2 screen) const;
  int FreeFinger() const;

  Engine& engine_;
  ScreenMapping mapping_;
  std::deque<std::vector<Event>> stages_;
  std::map<int, bool> fingerDown_;  // as the queued events leave it
  bool leftDown_ = false;
  bool rightDown_ = false;
  bool wheelPinch_ = false;
  float wheelGap_ = kWheelPinchGap;
  Vector2 wheelCentre_;
  int wheelIdle_ = 0;
  std::map<uint64_t, int> touchFinger_;
};

}  // namespace engine
