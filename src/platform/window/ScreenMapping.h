// Where the app's screen lies in the window: the window's pixels (origin top left, as the
// toolkit reports them) against the app's screen pixels (origin bottom left).
//
// The app is authored for a landscape phone's screen of 1920 x 1080 pixels. A window of any
// size shows a screen of the window's aspect that holds that reference whole, scaled to fit, as
// a phone's canvas scaled to its screen does: 1080 pixels high in a window wider than 16:9 (the
// screen grows wider), 1920 wide in a narrower one (it grows taller). So whatever the window's
// shape, every element anchored to an edge or a corner of the reference lies on the screen.
// A plain value, made by the desktop shell whenever the window changes size; not a widget and
// not a service.
#pragma once

#include "platform/base/Vector.h"
#include "platform/ui/Gui.h"

namespace engine {

// A rectangle in window pixels, origin at the top left.
struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct ScreenMapping {
  int windowWidth = 1;
  int windowHeight = 1;
  int screenWidth = 1;
  int screenHeight = 1;

  // The mapping of a window of this size: the screen of the window's aspect that is at least
  // `referenceWidth` pixels wide and `referenceHeight` high, and equal to one of them.
  static ScreenMapping ForWindow(int windowWidth, int windowHeight, int referenceWidth = 1920,
                                 int referenceHeight = 1080);

  // Screen pixels per window pixel (the same along both axes, up to rounding).
  float Scale() const;
  Vector2 ToScreen(double windowX, double windowY) const;
  // A screen rectangle (origin bottom left) as a window rectangle, rounded outwards.
  WindowRect ToWindow(const Rect& screen) const;
};

}  // namespace engine
