// `guide play` as a user meets it: under a real X server, the camera's picture the demo city's walk
// seen by the vision tracker, clicked by xdotool, looked at through screenshots, its pages
// fetched from an asset server that counts the requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "AssetServer.h"
#include "WindowTestSupport.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using window_test::Child;

const char* const kProgram = GUIDE_PROGRAM;

// A copy of a folder made of hard links (a plain copy where the file system has none).
void LinkTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
  if (ec) fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(GuidePlay, WithoutADisplayItSaysWhatToUseInstead) {
  testing_support::TempDir dir;
  Child child({kProgram, "play", "--data", dir.File("data")}, {"DISPLAY", "WAYLAND_DISPLAY"}, dir.File("out"),
              dir.File("err"));
  int rc = 0;
  ASSERT_TRUE(child.Wait(30, rc));
  EXPECT_EQ(rc, 3) << "an exit with a message, not a crash";
  const std::string err = window_test::ReadText(dir.File("err"));
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_NE(err.find("guide run"), std::string::npos) << err;
}

// A found target in a screenshot of the AR view: the white "点击查看" of its plane, and its name
// label above it (white text on a dim box), horizontally over it and close. The window's own
// white texts (the scan tip, the buttons) never stand so to each other.
struct FoundTarget {
  window_test::Box plane, label;
};
std::optional<FoundTarget> FindFoundTarget(const engine::Sprite& shot) {
  std::vector<window_test::Box> texts;
  for (const auto& b : window_test::FindColour(shot, {255, 255, 255}, 12, 10)) {
    if (b.x1 - b.x0 > 80 && b.y1 - b.y0 > 10 && b.y1 - b.y0 < 60) texts.push_back(b);
  }
  for (const auto& plane : texts) {
    for (const auto& label : texts) {
      const bool above = label.y1 < plane.y0 && plane.y0 - label.y1 < 150;
      const bool over = label.x0 < plane.x1 && plane.x0 < label.x1;
      if (&plane != &label && above && over) return FoundTarget{plane, label};
    }
  }
  return std::nullopt;
}

// Screenshots until a found target stands still on screen (the same place in two shots in a
// row): the walk's camera comes to rest in front of the print of 青秀山.
std::optional<FoundTarget> WaitForStillTarget(const std::string& file, double seconds) {
  std::optional<FoundTarget> last, now;
  auto near = [](const window_test::Box& a, const window_test::Box& b) {
    return std::abs(a.x0 - b.x0) <= 3 && std::abs(a.y0 - b.y0) <= 3 && std::abs(a.x1 - b.x1) <= 3 &&
           std::abs(a.y1 - b.y1) <= 3;
  };
  const bool still = window_test::WaitFor(
      [&] {
        last = now;
        auto shot = window_test::Screenshot(file);
        now = shot ? FindFoundTarget(*shot) : std::nullopt;
        return last && now && near(last->plane, now->plane) && near(last->label, now->label);
      },
      seconds);
  return still ? now : std::nullopt;
}

// The window of an earlier user (consent given, camera allowed) with the tour page of
// qingxiushan replaced by a page whose links are easy to hit: "关闭" fills the left half, a link
// to a second page the right half; the second page tries to open a local file, then a page of
// the server outside the panorama folder. On a first launch, the demo city's own pages.
class GuidePlayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = window_test::RequireDisplay();
    if (!why.empty()) GTEST_SKIP() << why;
    for (const char* tool : {"xdotool", "import"}) {
      if (!window_test::Have(tool)) GTEST_SKIP() << tool << " is not installed (make test installs it)";
    }
    const std::string city = std::string(GUIDE_BINARY_DIR_FOR_TESTS) + "/democity/server";
    // Linked file by file, not by a folder link: the server sends nothing that leads outside
    // its folder.
    LinkTree(city + "/orbel", root.File("orbel"));
    if (firstLaunch) {
      // The demo city's own tour pages, with their panorama viewer.
      LinkTree(city + "/pano", root.File("pano"));
    } else {
      fs::create_directories(root.File("pano"));
      // Styles and scripts in files of their own: the view runs no inline ones.
      Write(root.File("pano/qingxiushan/page.css"),
            "body{margin:0}a{position:fixed;top:0;height:100%;width:50%;font-size:40px}"
            "#next{left:50%;background:#8c8}#close{left:0;background:#c88}.second{background:#88c}");
      Write(root.File("pano/qingxiushan/tour.html"),
            "<!doctype html><meta charset=utf-8><title>tour</title><link rel=stylesheet href=page.css>"
            "<a href='guideview://close' id=close>关闭</a><a href='second.html' id=next>下一页</a>");
      Write(root.File("pano/qingxiushan/second.js"),
            "setTimeout(function(){location.href='file:///etc/passwd';"
            "setTimeout(function(){location.href='/orbel/android/assets/secret.txt'},300)},300)");
      Write(root.File("pano/qingxiushan/second.html"),
            "<!doctype html><meta charset=utf-8><link rel=stylesheet href=page.css><body class=second>second"
            "<script src=second.js></script>");
    }
    if (!firstLaunch) {
      Write(data.File("preferences.json"),
            R"({"format":"guide-preferences","version":1,"entries":{"HasReadPrivacy":{"int":1}}})");
      Write(data.File("permissions.json"), R"({"android.permission.CAMERA":"granted"})");
    }
    // Made after its folders: the server mounts the folders that exist when it is made.
    server = std::make_unique<assetserver::AssetServer>(root.Path());
    ASSERT_TRUE(server->Start("127.0.0.1", 0));
  }

  std::string Trace() const { return window_test::ReadText(dir.File("trace.jsonl")); }
  // How a line of the trace file begins its event of `kind`.
  static std::string KindIs(const char* kind) { return std::string("\"kind\":\"") + kind + "\""; }
  bool Traced(const std::string& text) const { return Trace().find(text) != std::string::npos; }
  bool WaitTraced(const std::string& text, double seconds = 8) {
    return window_test::WaitFor([&] { return Traced(text); }, seconds);
  }
  static void Click(int x, int y) {
    window_test::Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }

  // With the machine's own sound (`machineSound`: what a user's guide opens, a card or none)
  // or SDL's silent driver.
  Child Play(const char* seconds, bool machineSound = false) {
    std::vector<std::string> env;
    if (!machineSound) env.push_back("SDL_AUDIODRIVER=dummy");
    return Child({kProgram, "play", "--data", data.Path(), "--assets", server->BaseUrl(), "--trace",
                  dir.File("trace.jsonl"), "--seconds", seconds},
                 env, dir.File("out"), dir.File("err"));
  }

  bool firstLaunch = false;
  testing_support::TempDir dir, data, root;
  std::unique_ptr<assetserver::AssetServer> server;
};

TEST_F(GuidePlayWindow, ATargetOfTheFootageFoundShowsAndAClickOpensTheTourPageAtItsFrameWhichClosesFromItsPage) {
  Child guide = Play("40");
  ASSERT_TRUE(window_test::WaitFor(
      [&] { return window_test::ReadText(dir.File("out")).find("first target found") != std::string::npos; }, 15))
      << window_test::ReadText(dir.File("err"));
  // Seen by the vision tracker in the demo city's walk (the default footage).
  EXPECT_TRUE(Traced(KindIs(engine::kinds::kTrackerCamera) + ",\"camera\":\"" +
                     std::string(GUIDE_BINARY_DIR_FOR_TESTS) + "/democity/footage/walk/walk.mp4\""))
      << Trace();
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kObjectActive) +
                         ",\"object\":\"Canvas/ScenicImage/qingxiushan\",\"active\":true"))
      << "the label shows 0.2 s after its target";

  // The AR view: the camera's picture with the print of 青秀山 held in view, its plane and its
  // name label drawn where the vision tracker found it.
  const std::optional<FoundTarget> target = WaitForStillTarget(dir.File("ar.png"), 10);
  ASSERT_TRUE(target) << "no plane with its label standing on screen";
  engine::SpritePtr shot;

  // A click on the plane opens its tour page from the server, at the app's frame.
  Click(target->plane.CentreX(), target->plane.CentreY());
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWebViewLoaded))) << Trace();
  EXPECT_EQ(server->RequestCount("/pano/qingxiushan/tour.html"), 1u);
  // Painted: screenshots until the page's colour shows.
  std::vector<window_test::Box> closeHalf;
  window_test::WaitFor(
      [&] {
        shot = window_test::Screenshot(dir.File("page.png"));
        // The page's left half, not a patch of its colour in the camera's picture.
        closeHalf.clear();
        for (const auto& b : shot ? window_test::FindColour(*shot, {204, 136, 136}, 6) : closeHalf) {
          if (b.x1 - b.x0 > 200 && b.y1 - b.y0 > 200) closeHalf.push_back(b);
        }
        return !closeHalf.empty();
      },
      8);
  ASSERT_EQ(closeHalf.size(), 1u) << "the page's left half";
  const auto& page = closeHalf[0];
  EXPECT_NEAR(page.x0, 206, 2) << "the frame of the embedded view (screen 310, 180, 1300 x 720)";
  EXPECT_NEAR(page.y0, 120, 2);

  // The page's own link: the second page is fetched and reported. Its try at a local file is
  // refused (by WebKit itself, before any policy sees it), and so is its try at a page of the
  // server outside the panorama folder (by ours, with a log line).
  Click(page.x1 + 40, page.CentreY());
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWebViewNavigate))) << Trace();
  EXPECT_EQ(server->RequestCount("/pano/qingxiushan/second.html"), 1u);
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWebViewRefused))) << Trace();
  EXPECT_TRUE(Traced(KindIs(engine::kinds::kLog) +
                     ",\"level\":\"warning\",\"text\":\"webview: refused http://127.0.0.1:" +
                     std::to_string(server->Port()) + "/orbel/android/assets/secret.txt"))
      << Trace();
  EXPECT_EQ(server->RequestCount("/orbel/android/assets/secret.txt"), 0u);
  EXPECT_EQ(Trace().find("\"url\":\"file:"), std::string::npos) << "no local file became the page";

  // The back key inside the view goes back in its history, to the first page, in the same view.
  window_test::Shell("xdotool key Escape");
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWebViewBack))) << Trace();
  EXPECT_FALSE(Traced(KindIs(engine::kinds::kWebViewDestroy)));

  // "关闭" sends guideview://close: the app's back handling closes the view. Clicked once the
  // first page is on screen again.
  ASSERT_TRUE(window_test::WaitFor(
      [&] {
        shot = window_test::Screenshot(dir.File("back.png"));
        if (!shot) return false;
        for (const auto& b : window_test::FindColour(*shot, {204, 136, 136}, 6)) {
          if (std::abs(b.x0 - page.x0) <= 2 && std::abs(b.y0 - page.y0) <= 2 && b.x1 - b.x0 > 200) return true;
        }
        return false;
      },
      8))
      << "the first page back in the view (back.png)";
  Click(page.CentreX(), page.CentreY());
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWebViewMessage) + ",\"view\":\"WebView\",\"path\":\"close\""))
      << Trace();
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWebViewDestroy))) << Trace();

  // With no web view shown, Escape is the device's back key: two releases within 1.5 s quit.
  // Each press is sent once the app has taken the one before.
  auto backKeyUps = [&] {
    size_t n = 0;
    const std::string t = Trace();
    for (size_t at = t.find(KindIs(engine::kinds::kInputBackKey) + ",\"phase\":\"up\""); at != std::string::npos;
         at = t.find(KindIs(engine::kinds::kInputBackKey) + ",\"phase\":\"up\"", at + 1)) {
      ++n;
    }
    return n;
  };
  const size_t ups = backKeyUps();
  window_test::Shell("xdotool key Escape");
  ASSERT_TRUE(window_test::WaitFor([&] { return backKeyUps() == ups + 1; }, 5)) << Trace();
  window_test::Shell("xdotool key Escape");
  int rc = -1;
  ASSERT_TRUE(guide.Wait(15, rc));
  EXPECT_EQ(rc, 0) << window_test::ReadText(dir.File("err"));
  EXPECT_NE(window_test::ReadText(dir.File("out")).find("the app quit"), std::string::npos)
      << window_test::ReadText(dir.File("out"));
}

// The boxes of one plain colour on a screenshot that are at least this large.
std::vector<window_test::Box> Panels(const engine::Sprite& shot, const int (&rgb)[3], int minW, int minH) {
  std::vector<window_test::Box> out;
  for (const auto& b : window_test::FindColour(shot, rgb, 3)) {
    if (b.x1 - b.x0 >= minW && b.y1 - b.y0 >= minH) out.push_back(b);
  }
  return out;
}
// The shell's notice and help, as their styles paint them.
constexpr int kNoticeColour[3] = {0x1e, 0x20, 0x26};
constexpr int kHelpColour[3] = {0x10, 0x14, 0x1e};

TEST_F(GuidePlayWindow, APageThatFailsIsToldInTheWindowAndOnTheTerminal) {
  // The list's first entry, 花雨湖, has no tour page on this server: its load is answered 404.
  Child guide = Play("40");
  ASSERT_TRUE(WaitTraced("\"scene\":\"Scene/main_2018\"", 15)) << window_test::ReadText(dir.File("err"));
  window_test::Shell("sleep 0.5");
  Click(1190, 66);  // the list button: screen (1785, 981)
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kUiPress) + ",\"control\":\"Canvas/ListButton\"")) << Trace();
  Click(1106, 117);  // its first entry: screen (1660, 904)
  const std::string page = server->BaseUrl() + "/pano/huayuhu/tour.html";
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWebViewFailed) + ",\"view\":\"WebView\",\"url\":\"" + page)) << Trace();
  EXPECT_TRUE(WaitTraced(KindIs(engine::kinds::kWindowNotice) + ",\"text\":\"此景点的全景页面暂时无法打开\""))
      << Trace();

  // A notice in the lower middle of the window, over the page; then it fades and goes.
  std::vector<window_test::Box> notice;
  ASSERT_TRUE(window_test::WaitFor(
      [&] {
        auto shot = window_test::Screenshot(dir.File("notice.png"));
        notice = shot ? Panels(*shot, kNoticeColour, 150, 30) : notice;
        return !notice.empty();
      },
      3))
      << "no notice on the window (notice.png)";
  EXPECT_NEAR(notice[0].CentreX(), 640, 8) << "in the middle";
  EXPECT_GT(notice[0].CentreY(), 360) << "in the lower half";
  EXPECT_TRUE(window_test::WaitFor(
      [&] {
        auto shot = window_test::Screenshot(dir.File("gone.png"));
        return shot && Panels(*shot, kNoticeColour, 150, 30).empty();
      },
      8))
      << "the notice stays (gone.png)";
  // And a line on the terminal that names what failed and why.
  const std::string err = window_test::ReadText(dir.File("err"));
  EXPECT_NE(err.find("guide play: the panorama page " + page + " cannot be shown (HTTP 404)"), std::string::npos)
      << err;
  guide.Terminate();
  int rc = -1;
  ASSERT_TRUE(guide.Wait(15, rc));
  EXPECT_EQ(rc, 0) << window_test::ReadText(dir.File("err"));
}

// The window's own keys and habits: its title names the guide and the city; it keeps a least
// size; F1 shows the controls' help, which the back key puts away without going back; after a
// first back on the top level a hint says that a second one quits, for as long as it would;
// Ctrl+Q quits.
TEST_F(GuidePlayWindow, TheWindowsOwnKeysHelpQuitHintAndLeastSize) {
  Child guide = Play("60");
  ASSERT_TRUE(WaitTraced("\"scene\":\"Scene/main_2018\"", 15)) << window_test::ReadText(dir.File("err"));
  std::string id;
  ASSERT_TRUE(window_test::WaitFor(
      [&] {
        window_test::Shell("xdotool search --name '南宁 AR 导览' > " + dir.File("window-id") + " 2>/dev/null");
        id = window_test::ReadText(dir.File("window-id"));
        return !id.empty();
      },
      5))
      << "no window titled with the guide and its city";
  id = id.substr(0, id.find('\n'));
  window_test::Shell("xdotool windowsize " + id + " 300 200");
  window_test::Shell("sleep 0.5; xdotool getwindowgeometry " + id + " > " + dir.File("geometry"));
  EXPECT_NE(window_test::ReadText(dir.File("geometry")).find("Geometry: 640x400"), std::string::npos)
      << window_test::ReadText(dir.File("geometry"));
  window_test::Shell("xdotool windowsize " + id + " 1280 720");

  auto backKeyUps = [&] {
    size_t n = 0;
    const std::string t = Trace();
    for (size_t at = t.find(KindIs(engine::kinds::kInputBackKey) + ",\"phase\":\"up\""); at != std::string::npos;
         at = t.find(KindIs(engine::kinds::kInputBackKey) + ",\"phase\":\"up\"", at + 1)) {
      ++n;
    }
    return n;
  };
  auto helpShown = [&] {
    auto shot = window_test::Screenshot(dir.File("help.png"));
    return shot && !Panels(*shot, kHelpColour, 400, 200).empty();
  };
  window_test::Shell("sleep 0.5; xdotool key F1");
  ASSERT_TRUE(window_test::WaitFor(helpShown, 3)) << "no help (help.png)";
  window_test::Shell("xdotool key Escape");
  ASSERT_TRUE(window_test::WaitFor([&] { return !helpShown(); }, 3)) << "the help stays (help.png)";
  window_test::Shell("sleep 0.3");
  EXPECT_EQ(backKeyUps(), 0u) << "the back key only put the help away";

  // The scene's first back key goes back (nothing is open); the next is the top level's first.
  window_test::Shell("xdotool key Escape");
  ASSERT_TRUE(window_test::WaitFor([&] { return backKeyUps() == 1; }, 5)) << Trace();
  window_test::Shell("xdotool key Escape");
  // Shown for the quit window's 1.5 s of the wall clock (too short to catch on a screenshot of
  // a loaded machine: the trace says it), and the app still runs after.
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWindowNotice) + ",\"text\":\"再按一次退出\",\"seconds\":1.5"))
      << Trace();
  window_test::Shell("sleep 2");
  EXPECT_FALSE(Traced(KindIs(engine::kinds::kAppQuit)));

  window_test::Shell("xdotool key ctrl+q");
  int rc = -1;
  ASSERT_TRUE(guide.Wait(15, rc));
  EXPECT_EQ(rc, 0) << window_test::ReadText(dir.File("err"));
}

class GuidePlayFirstLaunch : public GuidePlayWindow {
 protected:
  GuidePlayFirstLaunch() { firstLaunch = true; }
};

TEST_F(GuidePlayFirstLaunch, ConsentThenTheCameraQuestionInARealDialogThenATapDrawsTheRealPanorama) {
  Child guide = Play("40", true);
  // The consent panel's "同意" (the blue button) on screen.
  std::vector<window_test::Box> agree;
  ASSERT_TRUE(window_test::WaitFor(
      [&] {
        auto shot = window_test::Screenshot(dir.File("consent.png"));
        agree.clear();
        for (const auto& b : shot ? window_test::FindColour(*shot, {41, 109, 198}, 6) : agree) {
          if (b.x1 - b.x0 > 100 && b.y1 - b.y0 > 30) agree.push_back(b);
        }
        return agree.size() == 1;
      },
      10));
  Click(agree[0].CentreX(), agree[0].CentreY());
  // The system's question: a modal dialog over the window; Return answers its default, 允许.
  ASSERT_TRUE(window_test::WaitFor([] { return window_test::Shell("xdotool search --name 权限 >/dev/null") == 0; }, 8))
      << Trace();
  EXPECT_FALSE(Traced(KindIs(engine::kinds::kPermissionRequest))) << "the request waits for the answer";
  window_test::Shell("xdotool key Return");
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kPermissionRequest) +
                         ",\"permission\":\"android.permission.CAMERA\",\"answer\":\"granted\""))
      << Trace();
  ASSERT_TRUE(WaitTraced("\"scene\":\"Scene/main_2018\""));
  EXPECT_EQ(window_test::ReadText(data.File("permissions.json")), R"({"android.permission.CAMERA":"granted"})");

  // A tap on a target's plane: the spot's real tour page, whose viewer draws its panorama in
  // the web view.
  const std::optional<FoundTarget> target = WaitForStillTarget(dir.File("ar.png"), 15);
  ASSERT_TRUE(target) << "no plane with its label standing on screen";
  // The page process was readied at the start with the viewer's page of its own.
  EXPECT_EQ(server->RequestCount("/pano/lib/warm.html"), 1u);
  const size_t viewerFetched = server->RequestCount("/pano/lib/three.min.js");
  Click(target->plane.CentreX(), target->plane.CentreY());
  ASSERT_TRUE(WaitTraced(KindIs(engine::kinds::kWebViewDrawn), 10))
      << Trace() << window_test::ReadText(dir.File("err"));
  EXPECT_EQ(server->RequestCount("/pano/lib/three.min.js"), viewerFetched + 1) << "the tour page's own viewer";
  guide.Terminate();
  int rc = -1;
  ASSERT_TRUE(guide.Wait(15, rc));
  const std::string err = window_test::ReadText(dir.File("err"));
  EXPECT_EQ(rc, 0) << err;
  // The terminal carries the guide's own lines, not the libraries' beneath it: neither ALSA's
  // steps of a failed open (a machine without a sound card, where the guide says in one line
  // that it plays silently) nor the toolkit's warnings.
  for (const char* noise : {"ALSA lib", "Gdk-WARNING", "Gtk-WARNING", "GLib-WARNING", "GL context versions"}) {
    EXPECT_EQ(err.find(noise), std::string::npos) << noise << " on the terminal:\n" << err;
  }
  // The program's own figures (launch to the first target, tap to the panorama's paint, frame
  // rates), for the log.
  std::printf("%s", window_test::ReadText(dir.File("out")).c_str());
}

}  // namespace
