// What the renderer draws is what the scene's render components and the renderer's options
// say: nothing by an object's name, the sparks on the engine's clock, a camera frame sent once
// and its colours put in order, no page where no page source draws one.
#include <gtest/gtest.h>

#include <memory>

#include "RenderTestSupport.h"
#include "platform/device/WebView.h"
#include "platform/physics/Collider.h"
#include "platform/render/GlContext.h"
#include "platform/scene/Engine.h"
#include "ui/UIControl.h"

using engine::Vector2;
using engine::Vector3;

namespace {

constexpr int kW = 480, kH = 270;

class DrawnAsTheSceneSays : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_ = render_test::SharedRenderer(&why_);
    if (!renderer_) GTEST_SKIP() << why_;
    host_ = render_test::BootArScene();
    ASSERT_TRUE(host_);
  }
  engine::Engine& E() { return host_->E(); }
  engine::FrameImage Frame(engine::SceneRenderer& r) { return render_test::Render(r, E(), kW, kH); }
  static int MaxDiff(const engine::FrameImage& a, const engine::FrameImage& b) {
    int d = 0;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) d = std::max(d, std::abs(a.rgba[i] - b.rgba[i]));
    return a.rgba.size() == b.rgba.size() ? d : 255;
  }

  std::string why_;
  engine::SceneRenderer* renderer_ = nullptr;
  std::unique_ptr<guide_program::AppHost> host_;
};

}  // namespace

TEST_F(DrawnAsTheSceneSays, AnObjectNamedLikeAPlaneIsNotDrawnForItsName) {
  // A box collider on an object whose name ends as the targets' planes do, in front of the
  // camera: it is a tap area, not a picture.
  const auto before = Frame(*renderer_);
  engine::SceneObject* o = E().CreateObject("decoy_plane");
  o->SetLocalPosition({0, 0, 600});
  o->SetLocalEulerAngles({270, 0, 0});
  o->AddComponent<engine::BoxCollider>()->size = {400, 2, 400};
  E().Step();
  EXPECT_LE(MaxDiff(before, Frame(*renderer_)), 2);
}

TEST_F(DrawnAsTheSceneSays, TheFireworksAreAFunctionOfTheEnginesTimeNotOfWhenTheyWereFirstDrawn) {
  // The fireworks switched on and run for 0.7 s: a renderer that drew every frame and one
  // that draws for the first time now show the same sparks.
  render_test::FindTarget(*host_, "qingxiushan", {0, -250, 600}, {315, 0, 0});
  E().RunFor(0.5f);
  auto controls = E().FindComponents<guide::UIControl>();
  ASSERT_EQ(controls.size(), 1u);
  const auto without = Frame(*renderer_);
  controls.front()->PlayYanHua();
  for (int i = 0; i < 70; ++i) {
    E().Step();
    (void)Frame(*renderer_);
  }
  const auto everyFrame = Frame(*renderer_);
  engine::RenderOptions options = renderer_->Options();
  auto fresh = engine::SceneRenderer::Create(options);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  const auto firstTime = Frame(**fresh);
  EXPECT_GT(MaxDiff(without, everyFrame), 40) << "the sparks are drawn";
  EXPECT_LE(MaxDiff(everyFrame, firstTime), 2);
  render_test::SharedRenderer();
  fresh->reset();
}

TEST_F(DrawnAsTheSceneSays, AShownWebViewGetsNoPanelWithoutAPageSource) {
  // A window shows its own web views over the picture: without a source of pages the renderer
  // draws nothing in the view's frame.
  ASSERT_FALSE(renderer_->Options().pages);
  const auto before = Frame(*renderer_);
  engine::SceneObject* o = E().CreateObject("Page");
  auto* view = o->AddComponent<engine::WebView>();
  view->SetReferenceRect(engine::Rect{300, 200, 1200, 700});
  view->Load("http://127.0.0.1:1/pano/qingxiushan/tour.html");
  view->Show(false, false, 0);
  E().Step();
  ASSERT_TRUE(view->Visible());
  EXPECT_LE(MaxDiff(before, Frame(*renderer_)), 2);
}

TEST(CameraFrames, AFrameGoesToTheGpuOnceAndItsBgrColoursArePutInOrder) {
  // A BGR camera frame of four coloured quarters, shown in three frames, then a new one.
  std::string why;
  if (!render_test::SharedRenderer(&why)) GTEST_SKIP() << why;
  auto host = render_test::BootArScene();
  ASSERT_TRUE(host);
  auto pixels = std::make_shared<std::vector<uint8_t>>();
  constexpr int w = 64, h = 36;
  const uint8_t quarters[4][3] = {{200, 30, 10}, {10, 200, 30}, {30, 10, 200}, {240, 240, 20}};  // RGB
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* rgb = quarters[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
      pixels->insert(pixels->end(), {rgb[2], rgb[1], rgb[0]});
    }
  }
  int64_t index = 7;
  engine::RenderOptions options;
  options.camera = [&](const engine::Engine&, engine::CameraView& view) {
    view.frame.width = w;
    view.frame.height = h;
    view.frame.layout = engine::CameraImage::Layout::Bgr;
    view.frame.pixels = pixels;
    view.frame.index = index;
  };
  auto renderer = engine::SceneRenderer::Create(options);
  ASSERT_TRUE(renderer.ok()) << renderer.error();
  // The canvas hidden: only the camera's picture is drawn.
  host->E().Find("Canvas")->SetActive(false);
  engine::FrameImage frame;
  for (int i = 0; i < 3; ++i) frame = render_test::Render(**renderer, host->E(), 320, 180);
  EXPECT_EQ((*renderer)->CameraUploads(), 1);
  const struct {
    Vector2 at;
    int quarter;
  } probes[] = {{{480, 810}, 0}, {{1440, 810}, 1}, {{480, 270}, 2}, {{1440, 270}, 3}};
  for (const auto& p : probes) {
    const uint8_t* px = render_test::PixelAt(frame, host->E(), p.at);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], quarters[p.quarter][c], 2) << "quarter " << p.quarter;
  }
  index = 8;
  (void)render_test::Render(**renderer, host->E(), 320, 180);
  EXPECT_EQ((*renderer)->CameraUploads(), 2);
  render_test::SharedRenderer();
  renderer->reset();
}
