/*
 * Reads a viewport declaration in one pass and turns it into a zoom factor. PageZoom cuts the text
 * into key=value items, cleans them with Trim and Lower, and chooses the layout width only after
 * the last item.
 */
#include "platform/window/PageViewport.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace engine {

namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A positive number at the start of `s` (as browsers read "1.0" or "980px"), 0 when none.
double Number(const std::string& s) {
  // `end` stays at the start when strtod reads nothing; trailing text such as "px" is ignored.
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  return end != s.c_str() && v > 0 ? v : 0;
}

}  // namespace

double PageZoom(const std::optional<std::string>& viewport, double viewWidth, bool wideViewport) {
  if (!wideViewport || viewWidth <= 0) return 1;
  double layout = kWideViewportWidth;
  if (viewport) {
    bool deviceWidth = false, scaled = false;
    double width = 0;
    size_t start = 0;
    const std::string& c = *viewport;
    while (start <= c.size()) {
      // The last item has no separator, so it ends at the text's length; `start` then passes that
      // length and the loop stops.
      const size_t end = std::min(c.find_first_of(",;", start), c.size());
      const std::string item = c.substr(start, end - start);
      const size_t eq = item.find('=');
      const std::string key = Lower(Trim(item.substr(0, eq)));
      const std::string value = eq == std::string::npos ? "" : Lower(Trim(item.substr(eq + 1)));
      if (key == "width") {
        if (value == "device-width") {
          deviceWidth = true;
        } else if (Number(value) > 0) {
          width = std::clamp(Number(value), 1.0, 10000.0);
        }
      } else if (key == "initial-scale" && Number(value) > 0) {
        scaled = true;
      }
      start = end + 1;
    }
    // device-width beats a numeric width wherever it stands; a scale counts only without a usable
    // width.
    if (deviceWidth || (width == 0 && scaled)) {
      layout = viewWidth;
    } else if (width > 0) {
      layout = width;
    }
  }
  // A 490-pixel view without a declaration gets 490 / 980 = 0.5.
  return layout > viewWidth ? viewWidth / layout : 1;
}

}  // namespace engine
