// Which pages the desktop's web views may show, read as a server reads their paths, and how
// far a view zooms a page.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/window/PagePolicy.h"
#include "platform/window/PageViewport.h"

namespace {

TEST(PagePolicy, OnlyHttpPagesOfTheServerInsideThePanoramaFolderAsTheServerReadsThePath) {
  const std::vector<std::string> folders = {"http://127.0.0.1:8642/pano/"};
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8642/pano/qingxiushan/tour.html", true},
      {"http://127.0.0.1:8642/pano/qingxiushan/tour.html?scene=2#top", true},
      {"HTTP://127.0.0.1:08642/pano/qingxiushan/tour.html", true},
      {"http://127.0.0.1:8642/pano/%E9%9D%92/tour.html", true},
      {"http://127.0.0.1:8642/orbel/android/assets/image/qingxiushan.kq", false},
      {"http://127.0.0.1:8643/pano/qingxiushan/tour.html", false},
      {"https://127.0.0.1:8642/pano/qingxiushan/tour.html", false},
      {"http://evil.example/pano/qingxiushan/tour.html", false},
      {"http://127.0.0.1:8642@evil.example/pano/qingxiushan/tour.html", false},
      {"http://127.0.0.1:8642/PANO/qingxiushan/tour.html", false},
      // Steps out of the folder, plain or as a server that decodes the escapes reads them.
      {"http://127.0.0.1:8642/pano/../orbel/android/assets/x", false},
      {"http://127.0.0.1:8642/pano/%2E%2E/secret", false},
      {"http://127.0.0.1:8642/pano/qingxiushan/%2e%2e%2f%2e%2e%2forbel/android/assets/image/a_image.kq", false},
      {"http://127.0.0.1:8642/pano/qingxiushan/..%2F..%2Forbel/android/assets/image/a_image.kq", false},
      {"http://127.0.0.1:8642/pano/qingxiushan/%252e%252e%252f%252e%252e%252forbel/x", false},
      {"http://127.0.0.1:8642/pano/qingxiushan/..%5c..%5corbel/x", false},
      {"http://127.0.0.1:8642/pano/qingxiushan/./tour.html", false},
      {"http://127.0.0.1:8642/pano/qingxiushan/tour.html%00.png", false},
      {"http://127.0.0.1:8642/pano/qingxiushan/%zz", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"about:blank", false},
      {"guideview://close", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::PageAllowed(c.url, folders), c.allowed) << c.url;
  EXPECT_EQ(engine::PageOrigin(folders[0]), "http://127.0.0.1:8642");
  EXPECT_EQ(engine::PageOrigin("https://Guide.Example/pano/"), "https://guide.example:443");
}

TEST(PageViewport, AWideViewportHonoursThePagesOwnDeclarationAsAPhonesWebViewDoes) {
  // The embedded frame of the AR scene in a 1280x720 window is 868 pixels wide.
  struct Case {
    std::optional<std::string> viewport;
    bool wide;
    double zoom;
  } cases[] = {
      {"width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no", true, 1},
      {"initial-scale=1.0", true, 1},
      {std::nullopt, true, 868.0 / 980.0},
      {"user-scalable=no", true, 868.0 / 980.0},
      {"width=1200", true, 868.0 / 1200.0},
      {"width=600", true, 1},
      {std::nullopt, false, 1},
      {"width=1200", false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(engine::PageZoom(c.viewport, 868, c.wide), c.zoom, 1e-9)
        << c.viewport.value_or("(no declaration)") << (c.wide ? ", wide" : "");
  }
}

}  // namespace
