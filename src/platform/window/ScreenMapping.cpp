/*
 * Sizes the screen for a window and converts between the two coordinate systems. ForWindow fixes
 * the four sizes; Scale, ToScreen and ToWindow divide by them, and both conversions flip the
 * vertical axis.
 */
#include "platform/window/ScreenMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

ScreenMapping ScreenMapping::ForWindow(int windowWidth, int windowHeight, int referenceWidth, int referenceHeight) {
  ScreenMapping m;
  // At least 1, so that a window reported as empty never causes a division by zero.
  m.windowWidth = std::max(1, windowWidth);
  m.windowHeight = std::max(1, windowHeight);
  const int refW = std::max(1, referenceWidth), refH = std::max(1, referenceHeight);
  // Wider than the reference (or as wide): the height holds; narrower: the width does.
  if (static_cast<int64_t>(m.windowWidth) * refH >= static_cast<int64_t>(refW) * m.windowHeight) {
    m.screenHeight = refH;
    m.screenWidth =
        std::max(refW, static_cast<int>(std::lround(static_cast<double>(refH) * m.windowWidth / m.windowHeight)));
  } else {
    // A 1280 x 1024 window: 1280 * 1080 is less than 1920 * 1024, so the screen is 1920 wide and
    // 1920 * 1024 / 1280 = 1536 high.
    m.screenWidth = refW;
    m.screenHeight =
        std::max(refH, static_cast<int>(std::lround(static_cast<double>(refW) * m.windowHeight / m.windowWidth)));
  }
  return m;
}

float ScreenMapping::Scale() const { return static_cast<float>(screenHeight) / static_cast<float>(windowHeight); }

Vector2 ScreenMapping::ToScreen(double windowX, double windowY) const {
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
  // The 1e-6 absorbs floating-point error: an edge computed as 99.9999999 stays at pixel 100
  // instead of gaining a pixel.
  r.x = static_cast<int>(std::floor(left + 1e-6));
  r.y = static_cast<int>(std::floor(top + 1e-6));
  // Measured from the rounded left edge, so the right edge stays covered; a negative size becomes
  // 0.
  r.width = std::max(0, static_cast<int>(std::ceil(right - 1e-6)) - r.x);
  r.height = std::max(0, static_cast<int>(std::ceil(bottom - 1e-6)) - r.y);
  return r;
}

}  // namespace engine
