// Where the app's screen lies in the window: the window's pixels (origin top left, as the
// toolkit reports them) against the app's screen pixels (origin bottom left).
//
// The app is authored for a phone's screen of 1080 pixels on its short side; a window of any
// size shows a screen of that height and of the window's aspect, scaled to fit, so the canvas
// grows and shrinks with the window as a phone's scaled canvas does. A plain value, made by the
// desktop shell whenever the window changes size; not a widget and not a service.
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

  // The mapping of a window of this size: the screen is `referenceHeight` pixels high and as
  // wide as the window's aspect asks.
  static ScreenMapping ForWindow(int windowWidth, int windowHeight, int referenceHeight = 1080);

  // Screen pixels per window pixel.
  float Scale() const;
  Vector2 ToScreen(double windowX, double windowY) const;
  // A screen rectangle (origin bottom left) as a window rectangle, rounded outwards.
  WindowRect ToWindow(const Rect& screen) const;
};

}  // namespace engine
