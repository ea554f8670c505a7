// The start scene's dialogs over its picture: each dialog's panel is authored see-through, and
// what lies behind it (the picture's title) must not show through the dialog's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "RenderTestSupport.h"
#include "platform/scene/Engine.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UIImage.h"

namespace {

constexpr int kW = 960, kH = 540;

struct Dialog {
  const char* panel;
  const char* text;
};

class HomeDialogs : public ::testing::TestWithParam<Dialog> {};

// The dialog's text drawn over the start picture and over nothing: within the text's rectangle
// the two frames are the same, so the picture (its title) does not show through the text. The
// panel around the text stays see-through, as authored.
TEST_P(HomeDialogs, TheirTextsHideWhatLiesBehindTheSeeThroughPanel) {
  std::string why;
  engine::SceneRenderer* renderer = render_test::SharedRenderer(&why);
  if (!renderer) GTEST_SKIP() << why;
  guide_program::AppHost host(guide_program::AppOptions{});
  ASSERT_TRUE(host.Boot());
  engine::Engine& e = host.E();
  ASSERT_TRUE(e.LoadSceneNow("Home"));
  e.RunFrames(2);
  for (const char* p : {"Canvas/Privacy/Consent", "Canvas/Privacy/Detail", "Canvas/Privacy/NoPermission"}) {
    e.FindAny(p)->SetActive(std::string(p) == GetParam().panel);
  }
  e.FindAny("Canvas/Privacy/Bg")->SetActive(true);
  const engine::UIImage* panel = e.FindAny(GetParam().panel)->GetComponent<engine::UIImage>();
  ASSERT_LT(panel->color.a * panel->sprite->rgba[3] / 255.0f, 0.95f) << "the panel is authored see-through";

  engine::SceneObject* picture = e.FindAny("Canvas/Background");
  const engine::FrameImage over = render_test::Render(*renderer, e, kW, kH);
  picture->SetActive(false);
  const engine::FrameImage bare = render_test::Render(*renderer, e, kW, kH);
  picture->SetActive(true);

  const engine::Rect r = e.FindAny(GetParam().text)->GetComponent<engine::LayoutRect>()->ScreenRect();
  int most = 0;
  for (float y = r.y + 1; y < r.y + r.height - 1; y += 2) {
    for (float x = r.x + 1; x < r.x + r.width - 1; x += 2)
      most = std::max(most, render_test::DiffAt(over, bare, e, {x, y}));
  }
  EXPECT_LE(most, 2) << "the start picture shows through the text of " << GetParam().text;
  // Beside the text the panel still lets the picture through.
  EXPECT_GT(render_test::DiffAt(over, bare, e, {r.x - 4, r.y + r.height / 2}) +
                render_test::DiffAt(over, bare, e, {r.x + r.width / 2, r.y - 4}),
            0);
}

INSTANTIATE_TEST_SUITE_P(Panels, HomeDialogs,
                         ::testing::Values(Dialog{"Canvas/Privacy/Consent", "Canvas/Privacy/Consent/Summary"},
                                           Dialog{"Canvas/Privacy/Detail", "Canvas/Privacy/Detail/Text"},
                                           Dialog{"Canvas/Privacy/NoPermission", "Canvas/Privacy/NoPermission/Text"}),
                         [](const auto& info) {
                           std::string name = info.param.panel;
                           return name.substr(name.rfind('/') + 1);
                         });

}  // namespace
