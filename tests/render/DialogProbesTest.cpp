// The start scene's dialogs over its picture, and a see-through panel's text over the camera's
// picture: a dialog hides what lies behind every part of it, at every window's shape; a text
// on a see-through panel sits on a card of the panel's colour with room around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "RenderTestSupport.h"
#include "platform/scene/Engine.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIImage.h"

namespace {

// A window's shape: the app's screen and the picture's size (a 1280 x 720 window shows the
// 1920 x 1080 screen, a 700 x 900 one 1920 x 2469).
struct Shape {
  const char* name;
  int screenW, screenH, pictureW, pictureH;
};

class HomeDialogs : public ::testing::TestWithParam<Shape> {};

// Each dialog drawn over the start picture (its title and subtitle) and over nothing: within
// the whole of the dialog's panel, buttons and margins included, the two frames are the same.
TEST_P(HomeDialogs, HideEveryPartOfWhatLiesBehindThem) {
  std::string why;
  engine::SceneRenderer* renderer = render_test::SharedRenderer(&why);
  if (!renderer) GTEST_SKIP() << why;
  guide_program::AppOptions options;
  options.screenWidth = GetParam().screenW;
  options.screenHeight = GetParam().screenH;
  guide_program::AppHost host(options);
  ASSERT_TRUE(host.Boot());
  engine::Engine& e = host.E();
  ASSERT_TRUE(e.LoadSceneNow("Home"));
  e.RunFrames(2);
  engine::SceneObject* picture = e.FindAny("Canvas/Background");
  const char* dialogs[] = {"Canvas/Privacy/Consent", "Canvas/Privacy/Detail", "Canvas/Privacy/NoPermission"};
  for (const char* dialog : dialogs) {
    SCOPED_TRACE(dialog);
    for (const char* p : dialogs) e.FindAny(p)->SetActive(std::string(p) == dialog);
    e.FindAny("Canvas/Privacy/Bg")->SetActive(true);
    const engine::FrameImage over = render_test::Render(*renderer, e, GetParam().pictureW, GetParam().pictureH);
    picture->SetActive(false);
    const engine::FrameImage bare = render_test::Render(*renderer, e, GetParam().pictureW, GetParam().pictureH);
    picture->SetActive(true);

    // The start picture's title lies behind the dialog, or there would be nothing to hide.
    const engine::Rect title = e.FindAny("Canvas/Background/Title")->GetComponent<engine::LayoutRect>()->ScreenRect();
    const engine::Rect r = e.FindAny(dialog)->GetComponent<engine::LayoutRect>()->ScreenRect();
    const engine::Vector2 mid{title.x + title.width / 2, title.y + title.height / 2};
    ASSERT_TRUE(mid.x > r.x && mid.x < r.x + r.width && mid.y > r.y && mid.y < r.y + r.height);
    const float step = static_cast<float>(e.ScreenWidth()) / static_cast<float>(GetParam().pictureW);
    int most = 0;
    engine::Vector2 where;
    for (float y = r.y + 2 * step; y < r.y + r.height - 2 * step; y += step) {
      for (float x = r.x + 2 * step; x < r.x + r.width - 2 * step; x += step) {
        const int d = render_test::DiffAt(over, bare, e, {x, y});
        if (d > most) most = d, where = {x, y};
      }
    }
    EXPECT_LE(most, 2) << "the start picture shows through the dialog at " << where.x << ", " << where.y;
    // Around the dialog the dimmed picture still shows.
    EXPECT_GT(render_test::DiffAt(over, bare, e, {mid.x, r.y + r.height + 30}) +
                  render_test::DiffAt(over, bare, e, {mid.x, r.y - 30}),
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, HomeDialogs,
                         ::testing::Values(Shape{"Landscape", 1920, 1080, 1280, 720},
                                           Shape{"Narrow", 1920, 2469, 700, 900}),
                         [](const auto& info) { return std::string(info.param.name); });

// The spot's abstract on its see-through panel over the camera's picture: the text lies on a
// card of the panel's colour that reaches past the text's first line on every side, and keeps
// the same room from the panel's edge, where the panel still lets the picture through.
TEST(SeeThroughPanel, ItsTextLiesOnACardWithRoomAroundIt) {
  REQUIRE_RENDERER();
  auto host = render_test::BootArScene();
  ASSERT_TRUE(host);
  engine::Engine& e = host->E();
  engine::SceneObject* info = e.FindAny("Canvas/Info");
  info->SetActive(true);
  auto* abstract = e.FindAny("Canvas/Info/Viewport/Content/Abstract")->GetComponent<engine::Text>();
  abstract->SetText("青秀山位于南宁市东南");
  // What lies behind: a plain backdrop of one colour, then of another, beneath the panel (in the
  // canvas's first child, the labels' holder, drawn before everything else of the canvas).
  engine::SceneObject* back = e.CreateObject("Backdrop", e.FindAny("Canvas/ScenicImage"));
  auto* rect = back->AddComponent<engine::LayoutRect>();
  rect->anchorMin = {0, 0};
  rect->anchorMax = {1, 1};
  rect->sizeDelta = {0, 0};
  auto* colour = back->AddComponent<engine::UIImage>();
  e.RunFrames(1);
  colour->color = {1, 0, 0, 1};
  const engine::FrameImage red = render_test::Render(*renderer, e, 960, 540);
  colour->color = {0, 1, 0, 1};
  const engine::FrameImage green = render_test::Render(*renderer, e, 960, 540);

  const engine::Rect panel = info->GetComponent<engine::LayoutRect>()->ScreenRect();
  const engine::Rect text = abstract->Object().GetComponent<engine::LayoutRect>()->ScreenRect();
  const float pad = 0.6f * static_cast<float>(abstract->fontSize);
  const float top = std::min(text.y + text.height, panel.y + panel.height);
  // Beside the text's first line and above it, on the card: nothing of the backdrop.
  EXPECT_EQ(render_test::DiffAt(red, green, e, {text.x - pad / 2, top - 20}), 0);
  EXPECT_EQ(render_test::DiffAt(red, green, e, {text.x + 20, top + pad / 2}), 0);
  // The card's margin inside the panel's edge: the panel's authored see-through colour.
  for (engine::Vector2 rim : {engine::Vector2{panel.x + pad / 3, panel.y + panel.height / 2},
                              engine::Vector2{panel.x + panel.width - pad / 3, panel.y + panel.height / 2},
                              engine::Vector2{panel.x + panel.width / 2, panel.y + pad / 3},
                              engine::Vector2{panel.x + panel.width / 2, panel.y + panel.height - pad / 3}}) {
    EXPECT_GT(render_test::DiffAt(red, green, e, rim), 20) << rim.x << ", " << rim.y;
  }
}

}  // namespace
