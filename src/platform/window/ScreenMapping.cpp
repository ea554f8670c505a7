/*
 * Converts between window and screen pixels by scaling each axis and flipping y. ForWindow sets
 * the four sizes, each at least 1, so the divisions in the other methods never meet a zero.
 */
#include "platform/window/ScreenMapping.h"

#include <algorithm>
#include <cmath>

namespace engine {

ScreenMapping ScreenMapping::ForWindow(int windowWidth, int windowHeight, int referenceHeight) {
  ScreenMapping m;
  m.windowWidth = std::max(1, windowWidth);
  m.windowHeight = std::max(1, windowHeight);
  m.screenHeight = std::max(1, referenceHeight);
  m.screenWidth =
      std::max(1, static_cast<int>(std::lround(static_cast<double>(m.screenHeight) * m.windowWidth / m.windowHeight)));
  return m;
}

float ScreenMapping::Scale() const { return static_cast<float>(screenHeight) / static_cast<float>(windowHeight); }

Vector2 ScreenMapping::ToScreen(double windowX, double windowY) const {
  // Each axis has its own ratio because screenWidth was rounded to a whole pixel.
  const double sx = static_cast<double>(screenWidth) / windowWidth;
  const double sy = static_cast<double>(screenHeight) / windowHeight;
  return {static_cast<float>(windowX * sx), static_cast<float>((windowHeight - windowY) * sy)};
}

WindowRect ScreenMapping::ToWindow(const Rect& screen) const {
  const double sx = static_cast<double>(windowWidth) / screenWidth;
  const double sy = static_cast<double>(windowHeight) / screenHeight;
  const double left = screen.x * sx;
  const double right = (screen.x + screen.width) * sx;
  const double top = windowHeight - (screen.y + screen.height) * sy;
  const double bottom = windowHeight - screen.y * sy;
  WindowRect r;
  // The 1e-6 stops floating-point error on a whole-pixel edge from adding a pixel. At half scale,
  // x 101 and width 100 give edges 50.5 and 100.5, hence x 50 and width 51.
  r.x = static_cast<int>(std::floor(left + 1e-6));
  r.y = static_cast<int>(std::floor(top + 1e-6));
  r.width = std::max(0, static_cast<int>(std::ceil(right - 1e-6)) - r.x);
  r.height = std::max(0, static_cast<int>(std::ceil(bottom - 1e-6)) - r.y);
  return r;
}

}  // namespace engine
