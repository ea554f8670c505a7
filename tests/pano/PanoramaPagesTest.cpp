// The demo city's panorama tour pages in a real browser: served by the asset server on
// loopback and opened in one headless Chromium, every page must load without a console error
// or a failed request, stay inside the panorama folder, carry its spot's title, and draw its
// own panorama; the close link, the view's drag, wheel and pinch, and the page without WebGL
// are checked on single pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "AssetServer.h"
#include "HeadlessChromium.h"
#include "JpegWriter.h"
#include "core/API.h"
#include "core/Catalogue.h"
#include "platform/assets/PictureCodec.h"
#include "support/TestSupport.h"
#include "ui/UIControl.h"

namespace {

namespace fs = std::filesystem;
using engine::Value;

// The default content's scenic-spot catalogue, as the app reads it beside the authored scenes.
const guide::NameTable& Catalogue() {
  static const guide::NameTable table = [] {
    auto read = guide::ReadCatalogueFile(testing_support::SourceDir() + "/content/scenes/catalogue.json");
    return read ? *read : guide::NameTable();
  }();
  return table;
}
using pano_test::HeadlessChromium;
using pano_test::Params;

constexpr int kWidth = 640, kHeight = 360;
constexpr auto kSettle = std::chrono::seconds(20);

fs::path ServerRoot() {
  const char* dir = std::getenv("GUIDE_BINARY_DIR");
  return fs::path(dir ? dir : "build/dev") / "democity" / "server";
}

// Every tour folder the demo city wrote (each folder of pano/ that holds a tour.html).
std::vector<std::string> TourFolders() {
  std::vector<std::string> folders;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(ServerRoot() / "pano", ec)) {
    if (entry.is_directory() && fs::exists(entry.path() / "tour.html"))
      folders.push_back(entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

const std::string* Str(const Value& v, std::initializer_list<const char*> path) {
  const Value* at = &v;
  for (const char* key : path) {
    at = at->Find(key);
    if (!at) return nullptr;
  }
  return at->IsString() ? &at->AsString() : nullptr;
}

double Num(const Value& v, std::initializer_list<const char*> path) {
  const Value* at = &v;
  for (const char* key : path) {
    at = at->Find(key);
    if (!at) return 0;
  }
  return at->IsNumber() ? at->AsNumber() : 0;
}

// What a page did wrong, read from the browser's events: console errors and warnings of its
// scripts, uncaught exceptions, the browser's error log entries, failed or refused requests,
// and requests that leave the panorama folder of the server.
std::vector<std::string> Problems(const std::vector<Value>& events, const std::string& allowedPrefix) {
  std::vector<std::string> problems;
  std::set<std::string> navigationIds;
  for (const Value& e : events) {
    const std::string* method = Str(e, {"method"});
    const Value* p = e.Find("params");
    if (!method || !p) continue;
    if (*method == "Runtime.consoleAPICalled") {
      const std::string* type = Str(*p, {"type"});
      if (type && (*type == "error" || *type == "assert" || *type == "warning")) {
        const Value* args = p->Find("args");
        problems.push_back("console." + *type + ": " + (args ? args->Dump() : ""));
      }
    } else if (*method == "Runtime.exceptionThrown") {
      problems.push_back("exception: " + p->Dump());
    } else if (*method == "Log.entryAdded") {
      const std::string* level = Str(*p, {"entry", "level"});
      const std::string* text = Str(*p, {"entry", "text"});
      const std::string* url = Str(*p, {"entry", "url"});
      if (level && *level == "error") problems.push_back("log: " + (text ? *text : "") + " " + (url ? *url : ""));
    } else if (*method == "Network.requestWillBeSent") {
      const std::string* url = Str(*p, {"request", "url"});
      if (url && url->rfind(allowedPrefix, 0) != 0 && url->rfind("data:", 0) != 0) {
        problems.push_back("request outside the panorama folder: " + *url);
      }
    } else if (*method == "Network.loadingFailed") {
      const std::string* text = Str(*p, {"errorText"});
      problems.push_back("request failed: " + (text ? *text : "") + " " + p->Dump());
    } else if (*method == "Network.responseReceived") {
      const double status = Num(*p, {"response", "status"});
      const std::string* url = Str(*p, {"response", "url"});
      if (status >= 400) problems.push_back("HTTP " + std::to_string(int(status)) + ": " + (url ? *url : ""));
    }
  }
  return problems;
}

// A screenshot, decoded, with the probes the tests read.
struct Shot {
  engine::SpritePtr picture;

  // Mean colour of a rectangle given in fractions of the picture.
  std::array<double, 3> Mean(double x0, double y0, double x1, double y1) const {
    std::array<double, 3> sum{0, 0, 0};
    int n = 0;
    for (int y = int(y0 * picture->height); y < int(y1 * picture->height); ++y) {
      for (int x = int(x0 * picture->width); x < int(x1 * picture->width); ++x) {
        const uint8_t* p = &picture->rgba[(size_t(y) * size_t(picture->width) + size_t(x)) * 4];
        for (int c = 0; c < 3; ++c) sum[size_t(c)] += p[c];
        ++n;
      }
    }
    for (double& s : sum) s /= std::max(n, 1);
    return sum;
  }
  // Standard deviation of the brightness, and the number of distinct colours at 4 bits a channel.
  double Contrast() const {
    double sum = 0, squares = 0;
    const size_t n = size_t(picture->width) * size_t(picture->height);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = &picture->rgba[i * 4];
      const double l = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
      sum += l;
      squares += l * l;
    }
    const double mean = sum / double(n);
    return std::sqrt(std::max(0.0, squares / double(n) - mean * mean));
  }
  size_t Colours() const {
    std::bitset<4096> seen;
    for (size_t i = 0; i < picture->rgba.size(); i += 4) {
      seen.set(size_t((picture->rgba[i] >> 4) << 8 | (picture->rgba[i + 1] >> 4) << 4 | (picture->rgba[i + 2] >> 4)));
    }
    return seen.count();
  }
  // How far the middle of the picture moved sideways in `after`, in pixels (positive: to the right).
  int ShiftTo(const Shot& after) const {
    auto luma = [](const engine::Sprite& p, int x, int y) {
      const uint8_t* c = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
      return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
    };
    const int w = picture->width, h = picture->height;
    int best = 0;
    double bestDifference = 1e9;
    for (int s = -w / 4; s <= w / 4; ++s) {
      double d = 0;
      for (int y = h * 3 / 10; y < h * 7 / 10; y += 2) {
        for (int x = w * 3 / 10; x < w * 7 / 10; x += 2)
          d += std::fabs(luma(*after.picture, x, y) - luma(*picture, x - s, y));
      }
      if (d < bestDifference) bestDifference = d, best = s;
    }
    return best;
  }
  // A 24 x 12 thumbnail of the part below the title bar, for comparing pages.
  std::vector<double> Thumbnail() const {
    std::vector<double> t;
    for (int j = 0; j < 12; ++j) {
      for (int i = 0; i < 24; ++i) {
        const auto m = Mean(i / 24.0, 0.15 + j * 0.85 / 12, (i + 1) / 24.0, 0.15 + (j + 1) * 0.85 / 12);
        t.insert(t.end(), m.begin(), m.end());
      }
    }
    return t;
  }
};

double MeanDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i] - b[i]);
  return d / double(a.size());
}

class PanoramaPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = TourFolders();
    ASSERT_FALSE(folders_.empty()) << "no tour pages under " << (ServerRoot() / "pano")
                                   << ": build the demo city first";
    server_ = std::make_unique<assetserver::AssetServer>(ServerRoot().string());
    const engine::Status started = server_->Start("127.0.0.1", 0);
    ASSERT_TRUE(started) << started.error();
    panoramaFolder_ = server_->BaseUrl() + "/pano/";
  }

  // Starts the browser; skips when this machine has none that runs.
  void StartBrowser() {
    const std::string executable = HeadlessChromium::Find();
    if (executable.empty()) {
      GTEST_SKIP() << "Chromium is not installed (Debian package chromium; `scripts/deps.sh` "
                      "installs it): the panorama pages are not checked in a browser";
    }
    auto browser = HeadlessChromium::Launch(executable, profile_.Path(), kWidth, kHeight);
    if (!browser) GTEST_SKIP() << "Chromium cannot run on this machine: " << browser.error();
    browser_ = std::move(*browser);
  }

  // Opens a page and waits until its viewer has settled: drawn, fallen back or failed.
  // Returns the page's state.
  std::string Open(const std::string& url) {
    browser_->TakeEvents(page_);
    auto navigated = browser_->Call("Page.navigate", Params().Set("url", url), page_);
    EXPECT_TRUE(navigated) << navigated.error();
    auto settled = browser_->WaitFor(
        "document.readyState === 'complete' && document.body && document.body.dataset.state && "
        "document.body.dataset.state !== 'loading'",
        kSettle, page_);
    EXPECT_TRUE(settled) << url << ": " << settled.error();
    auto state = browser_->Evaluate("document.body ? document.body.dataset.state : ''", page_);
    return state && state->IsString() ? state->AsString() : "";
  }

  Shot Screenshot() {
    auto png = browser_->Screenshot(page_);
    EXPECT_TRUE(png) << png.error();
    Shot shot;
    if (png) {
      auto picture = engine::DecodePng(png->data(), png->size(), "screenshot");
      EXPECT_TRUE(picture) << picture.error();
      if (picture) shot.picture = *picture;
    }
    if (!shot.picture) shot.picture = engine::MakeSprite("none", 0, 0);
    return shot;
  }

  std::string Text(const std::string& expression) {
    auto v = browser_->Evaluate(expression, page_);
    return v && v->IsString() ? v->AsString() : "";
  }

  // The viewer's last drawn view: longitude, latitude, field of view.
  std::array<double, 3> View() {
    std::array<double, 3> view{0, 0, 0};
    std::istringstream in(Text("document.getElementById('viewer').dataset.view || ''"));
    char comma;
    in >> view[0] >> comma >> view[1] >> comma >> view[2];
    return view;
  }

  // Waits until the view rests (a flick glides on for a moment) and reads it.
  std::array<double, 3> SettledView() {
    auto rests = browser_->WaitFor("document.getElementById('viewer').dataset.moving === '0'", kSettle, page_);
    EXPECT_TRUE(rests) << rests.error();
    return View();
  }

  // Waits until a part of the view (0 longitude, 1 latitude, 2 field of view) comes within
  // 0.05 degrees of `value` and rests there. For input that the browser acknowledges before the
  // page has handled it (touch moves), where only the outcome tells that it has.
  bool ViewBecomes(int part, double value) {
    char test[256];
    std::snprintf(
        test, sizeof test,
        "(function (v) { return v.dataset.moving === '0' && "
        "Math.abs(parseFloat(v.dataset.view.split(',')[%d]) - %.6f) < 0.05; })(document.getElementById('viewer'))",
        part, value);
    if (browser_->WaitFor(test, std::chrono::seconds(5), page_)) return true;
    ADD_FAILURE() << "the view is " << Text("document.getElementById('viewer').dataset.view") << ", not " << value
                  << " in its part " << part;
    return false;
  }

  // Does `act` and waits until the view has changed and rests again. The browser acknowledges
  // some input before the page has handled it, so the change is what tells that it has.
  std::array<double, 3> ViewAfter(const std::function<void()>& act) {
    const std::string was = Text("document.getElementById('viewer').dataset.view");
    act();
    const std::string test = "(function (v) { return v.dataset.view !== '" + was + "' && v.dataset.moving === '0'; })" +
                             "(document.getElementById('viewer'))";
    auto changed = browser_->WaitFor(test, kSettle, page_);
    EXPECT_TRUE(changed) << changed.error();
    return View();
  }

  void Mouse(const char* type, double x, double y, const char* button = "left", int buttons = 1) {
    auto st = browser_->Call("Input.dispatchMouseEvent",
                             Params()
                                 .Set("type", type)
                                 .Set("x", x)
                                 .Set("y", y)
                                 .Set("button", button)
                                 .Set("buttons", buttons)
                                 .Set("clickCount", 1),
                             page_);
    EXPECT_TRUE(st) << st.error();
  }

  void Touch(const char* type, const std::vector<std::pair<double, double>>& points) {
    std::string list = "[";
    for (size_t i = 0; i < points.size(); ++i) {
      list += (i ? "," : "") + Params().Set("x", points[i].first).Set("y", points[i].second).Set("id", int(i)).Json();
    }
    auto st = browser_->Call("Input.dispatchTouchEvent", Params().Set("type", type).SetJson("touchPoints", list + "]"),
                             page_);
    EXPECT_TRUE(st) << st.error();
  }

  // The centre of an element of the page, in page pixels.
  std::pair<double, double> Centre(const std::string& selector) {
    auto v =
        browser_->Evaluate("(function () { var r = document.querySelector('" + selector +
                               "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()",
                           page_);
    if (!v || !v->IsArray() || v->Size() != 2) {
      ADD_FAILURE() << "no element " << selector;
      return {0, 0};
    }
    return {v->AsArray()[0].AsNumber(), v->AsArray()[1].AsNumber()};
  }

  bool SentClose() {
    const auto close = [](const Value& p) {
      const std::string* url = Str(p, {"url"});
      return url && *url == "guideview://close";
    };
    return browser_->WaitForEvent("Page.frameRequestedNavigation", std::chrono::seconds(5), close, page_) != nullptr;
  }

  // The checks of one tour page that has settled in `state` on page_.
  void CheckPage(const std::string& folder, const std::string& state) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(state, "ready") << "the viewer did not draw (\"fallback\" means no WebGL in this browser)";
    for (const std::string& problem : Problems(browser_->Events(page_), panoramaFolder_)) ADD_FAILURE() << problem;

    auto page = browser_->Evaluate(
        "[document.querySelector('.bar h1').textContent, document.title, document.characterSet,"
        " document.querySelector('a.close').getAttribute('href'), document.querySelector('a.close').textContent]",
        page_);
    ASSERT_TRUE(page && page->IsArray() && page->Size() == 5) << (page ? page->Dump() : page.error());
    std::vector<std::string> texts;
    for (const Value& v : page->AsArray()) texts.push_back(v.IsString() ? v.AsString() : "");
    const std::string& title = texts[0];
    if (const std::string* name = Catalogue().Find(folder)) {
      EXPECT_EQ(title, *name);
    } else {
      EXPECT_GE(title.size(), 6u) << "a tour of its own needs a Chinese title";
    }
    EXPECT_EQ(texts[1], title + " · 全景");
    EXPECT_EQ(texts[2], "UTF-8");
    EXPECT_EQ(texts[3], "guideview://close");
    EXPECT_EQ(texts[4], "关闭");

    const Shot shot = Screenshot();
    ASSERT_EQ(shot.picture->width, kWidth);
    EXPECT_GT(shot.Contrast(), 20.0) << "a flat picture";
    EXPECT_GT(shot.Colours(), 150u) << "too few colours for a panorama";
    // Upright: sky above (more blue than red), ground below (not sky-blue).
    const auto sky = shot.Mean(0.3, 0.12, 0.7, 0.22), ground = shot.Mean(0.0, 0.88, 1.0, 0.98);
    EXPECT_GT(sky[2], sky[0] + 10) << "no sky at the top";
    EXPECT_LT(ground[2], std::max(ground[0], ground[1])) << "no ground at the bottom";
    thumbnails_[folder] = shot.Thumbnail();
    auto drawn = browser_->Evaluate(
        "performance.getEntriesByName('panorama-drawn').map(function (e) { return e.startTime; })", page_);
    ASSERT_TRUE(drawn && drawn->IsArray() && drawn->Size() == 1) << "the first paint is not marked";
    firstPaint_[folder] = drawn->AsArray()[0].AsNumber();
  }

  std::vector<std::string> folders_;
  std::map<std::string, std::vector<double>> thumbnails_;
  std::map<std::string, double> firstPaint_;  // milliseconds from the navigation's start
  std::unique_ptr<assetserver::AssetServer> server_;
  std::string panoramaFolder_;
  testing_support::TempDir profile_;
  std::unique_ptr<HeadlessChromium> browser_;
  int page_ = 0;  // the browser page that the helpers above act on
};

TEST_F(PanoramaPagesTest, EveryAddressTheAppOpensIsAGeneratedPage) {
  // The app's page address of every spot, and of the three keys kept in other folders, is a tour folder.
  guide::API::WebURL = panoramaFolder_;
  std::vector<std::string> keys;
  for (const auto& [key, name] : Catalogue().Entries()) keys.push_back(key);
  for (const char* key : {"minshengmatou", "wenhuabolanyuan", "yuanlinbolanhui"}) keys.push_back(key);
  std::set<std::string> addressed;
  for (const std::string& key : keys) {
    const std::string address = guide::UIControl::PageAddress(key);
    ASSERT_EQ(address.rfind(panoramaFolder_, 0), 0u) << address;
    const std::string folder = address.substr(panoramaFolder_.size(), address.size() - panoramaFolder_.size() - 10);
    EXPECT_EQ(address.substr(address.size() - 10), "/tour.html");
    EXPECT_TRUE(std::binary_search(folders_.begin(), folders_.end(), folder)) << key << " opens " << address;
    addressed.insert(folder);
  }
  EXPECT_EQ(addressed.size(), folders_.size()) << "a tour that no spot opens";
}

TEST_F(PanoramaPagesTest, EveryPageLoadsCleanShowsItsTitleAndDrawsItsOwnPanorama) {
  // All tour pages in one browser, one after the other (pages loading side by side were no faster).
  StartBrowser();
  if (IsSkipped()) return;
  for (const std::string& folder : folders_) CheckPage(folder, Open(panoramaFolder_ + folder + "/tour.html"));
  std::vector<std::pair<double, std::string>> paints;
  for (const auto& [folder, ms] : firstPaint_) paints.push_back({ms, folder});
  if (!paints.empty()) {
    std::sort(paints.begin(), paints.end());
    std::printf("first paint of the panorama after the navigation's start: median %.0f ms, slowest %.0f ms (%s)\n",
                paints[paints.size() / 2].first, paints.back().first, paints.back().second.c_str());
  }
  // Each page shows a panorama of its own.
  for (auto a = thumbnails_.begin(); a != thumbnails_.end(); ++a) {
    for (auto b = std::next(a); b != thumbnails_.end(); ++b) {
      EXPECT_GT(MeanDifference(a->second, b->second), 4.0) << a->first << " and " << b->first << " look the same";
    }
  }
}

TEST_F(PanoramaPagesTest, TheViewAheadIsThePicturesMiddleUnmirroredAndUpright) {
  // A tour page on a picture of known parts: red left half, blue right half, a green middle, a dark bottom.
  testing_support::TempDir root;
  const fs::path marks = fs::path(root.Path()) / "pano" / "marks";
  fs::create_directories(marks);
  fs::copy(ServerRoot() / "pano" / "lib", fs::path(root.Path()) / "pano" / "lib", fs::copy_options::recursive);
  fs::copy_file(ServerRoot() / "pano" / "qingxiushan" / "tour.html", marks / "tour.html");
  const int w = 512, h = 256;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, dim = y < h / 2 ? 1.0 : 0.4;
      const uint8_t r = std::fabs(u - 0.5) < 0.015 ? 0
                        : u < 0.5                  ? 220
                                                   : 0,
                    g = std::fabs(u - 0.5) < 0.015 ? 220 : 0,
                    b = std::fabs(u - 0.5) < 0.015 ? 0
                        : u < 0.5                  ? 0
                                                   : 220;
      uint8_t* p = &rgb[(size_t(y) * w + size_t(x)) * 3];
      p[0] = uint8_t(r * dim), p[1] = uint8_t(g * dim), p[2] = uint8_t(b * dim);
    }
  }
  ASSERT_TRUE(democity::WriteJpeg((marks / "panorama.jpg").string(), rgb, w, h, 95));
  assetserver::AssetServer server(root.Path());
  const engine::Status started = server.Start("127.0.0.1", 0);
  ASSERT_TRUE(started) << started.error();
  StartBrowser();
  if (IsSkipped()) return;
  ASSERT_EQ(Open(server.BaseUrl() + "/pano/marks/tour.html"), "ready");
  for (const std::string& problem : Problems(browser_->Events(page_), server.BaseUrl() + "/pano/"))
    ADD_FAILURE() << problem;
  const Shot shot = Screenshot();
  const auto ahead = shot.Mean(0.49, 0.3, 0.51, 0.4), left = shot.Mean(0.2, 0.3, 0.3, 0.4),
             right = shot.Mean(0.7, 0.3, 0.8, 0.4), below = shot.Mean(0.2, 0.85, 0.3, 0.95);
  EXPECT_GT(ahead[1], 150);
  EXPECT_GT(left[0], 150);
  EXPECT_LT(left[2], 60);
  EXPECT_GT(right[2], 150);
  EXPECT_LT(right[0], 60);
  EXPECT_LT(below[0], left[0] * 0.6) << "the picture's bottom is not below";
}

TEST_F(PanoramaPagesTest, TheCloseLinkSendsTheCloseMessageByClickAndByTouch) {
  // A click and a tap on "关闭" both navigate to guideview://close.
  StartBrowser();
  if (IsSkipped()) return;
  const std::string url = panoramaFolder_ + "qingxiushan/tour.html";
  for (bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "tap" : "click");
    auto page = browser_->OpenPage(kWidth, kHeight);
    ASSERT_TRUE(page) << page.error();
    page_ = *page;
    ASSERT_EQ(Open(url), "ready");
    const auto [x, y] = Centre("a.close");
    EXPECT_EQ(Text("document.elementFromPoint(" + std::to_string(x) + ", " + std::to_string(y) + ").className"),
              "close")
        << "something covers the link";
    browser_->TakeEvents(page_);
    if (touch) {
      Touch("touchStart", {{x, y}});
      Touch("touchEnd", {});
    } else {
      Mouse("mousePressed", x, y);
      Mouse("mouseReleased", x, y, "left", 0);
    }
    EXPECT_TRUE(SentClose());
  }
}

TEST_F(PanoramaPagesTest, DragTurnsTheViewWheelAndPinchZoom) {
  // Mouse and finger drags turn the view with the picture under the pointer; wheel and pinch zoom.
  StartBrowser();
  if (IsSkipped()) return;
  ASSERT_EQ(Open(panoramaFolder_ + "qingxiushan/tour.html"), "ready");
  const auto start = SettledView();
  EXPECT_EQ(start[0], 180);
  const Shot before = Screenshot();

  // A drag to the right by 80 px that stops before the release turns the view left by those
  // pixels' share of the field of view, and the picture follows the pointer to the right.
  const double cx = kWidth / 2.0, cy = kHeight / 2.0;
  const auto dragged = ViewAfter([&] {
    Mouse("mousePressed", cx, cy);
    for (int i = 1; i <= 8; ++i) Mouse("mouseMoved", cx + 10 * i, cy);
    browser_->Pump(std::chrono::milliseconds(150));
    Mouse("mouseReleased", cx + 80, cy, "left", 0);
  });
  EXPECT_NEAR(dragged[0], start[0] - 80.0 * start[2] / kHeight, 0.05);
  EXPECT_NEAR(dragged[1], start[1], 0.05);
  const int shift = before.ShiftTo(Screenshot());
  EXPECT_GT(shift, 50);
  EXPECT_LT(shift, 100);

  // A flick glides on after the release.
  const auto flicked = ViewAfter([&] {
    Mouse("mousePressed", cx, cy);
    for (int i = 1; i <= 8; ++i) Mouse("mouseMoved", cx + 20 * i, cy);
    Mouse("mouseReleased", cx + 160, cy, "left", 0);
  });
  EXPECT_LT(flicked[0], dragged[0] - 160.0 * start[2] / kHeight * 1.5);
  EXPECT_NEAR(flicked[1], start[1], 0.5);

  // A finger dragged upwards that stops before it lifts tilts the view down by just its path.
  Touch("touchStart", {{cx, cy + 60}});
  for (int i = 1; i <= 6; ++i) Touch("touchMove", {{cx, cy + 60 - 20 * i}});
  const double tilt = flicked[1] - 120.0 * start[2] / kHeight;
  ViewBecomes(1, tilt);
  browser_->Pump(std::chrono::milliseconds(150));
  Touch("touchEnd", {});
  ViewBecomes(1, tilt);
  const auto tilted = View();
  EXPECT_EQ(tilted[0], flicked[0]);

  // The wheel towards the user zooms out, away from the user zooms in, within 30..90 degrees.
  auto wheel = [&](double deltaY) {
    return ViewAfter([&] {
      auto st = browser_->Call(
          "Input.dispatchMouseEvent",
          Params().Set("type", "mouseWheel").Set("x", cx).Set("y", cy).Set("deltaX", 0).Set("deltaY", deltaY), page_);
      EXPECT_TRUE(st) << st.error();
    })[2];
  };
  EXPECT_GT(wheel(100), tilted[2]);
  EXPECT_EQ(wheel(5000), 90);
  EXPECT_EQ(wheel(-5000), 30);
  EXPECT_EQ(wheel(5000), 90);

  // Two fingers moving apart zoom in as far as they spread; together again, out; no turn.
  Touch("touchStart", {{cx - 40, cy}});
  Touch("touchStart", {{cx - 40, cy}, {cx + 40, cy}});
  for (int i = 1; i <= 4; ++i) Touch("touchMove", {{cx - 40 - 10 * i, cy}, {cx + 40 + 10 * i, cy}});
  ViewBecomes(2, 90.0 * 80 / 160);
  Touch("touchMove", {{cx - 60, cy}, {cx + 60, cy}});
  ViewBecomes(2, 90.0 * 80 / 120);
  EXPECT_EQ(View()[0], tilted[0]);
  Touch("touchEnd", {});
}

TEST_F(PanoramaPagesTest, WithoutWebGlThePageShowsTheFlatPanorama) {
  // A browser without WebGL gets the message and the panorama photo in a sideways strip, still cleanly.
  StartBrowser();
  if (IsSkipped()) return;
  auto injected =
      browser_->Call("Page.addScriptToEvaluateOnNewDocument",
                     Params().Set("source", "HTMLCanvasElement.prototype.getContext = function () { return null; };"));
  ASSERT_TRUE(injected) << injected.error();
  ASSERT_EQ(Open(panoramaFolder_ + "huayuhu/tour.html"), "fallback");
  ASSERT_TRUE(browser_->WaitFor("document.querySelector('#fallback img').complete", kSettle));
  EXPECT_EQ(Text("(function (i) { return i.naturalWidth > 0 && i.naturalWidth === 2 * i.naturalHeight; })("
                 "document.querySelector('#fallback img')) ? 'whole' : 'broken'"),
            "whole");
  EXPECT_NE(Text("document.getElementById('fallback').innerText").find("WebGL"), std::string::npos);
  for (const std::string& problem : Problems(browser_->Events(), panoramaFolder_)) ADD_FAILURE() << problem;
  const Shot shot = Screenshot();
  EXPECT_GT(shot.Contrast(), 20.0);
  EXPECT_EQ(Text("document.querySelector('a.close').getAttribute('href')"), "guideview://close");
}

}  // namespace
