// Pixel probes on frames of the authored AR scene: what the renderer draws lands where the
// scene says it is. Each probe compares a frame with the same frame less one thing, so only
// that thing's pixels may differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "RenderTestSupport.h"
#include "core/NegativeGrayscaleEffect.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Material.h"
#include "platform/scene/Renderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIImage.h"

using engine::Vector2;
using engine::Vector3;
using render_test::DiffAt;

namespace {

// Half of the 1920 x 1080 screen that BootArScene sets by default, so one frame pixel covers 2 x 2
// screen units. Probe points are given in screen units and scaled by PixelAt.
constexpr int kW = 960, kH = 540;

// Boots the AR scene anew for each test with one target already found, so changes to the scene do
// not carry over; only the renderer is shared.
class ArSceneProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_ = render_test::SharedRenderer(&why_);
    if (!renderer_) GTEST_SKIP() << why_;
    host_ = render_test::BootArScene();
    ASSERT_TRUE(host_);
    // The pose is scripted for the next frame, so the engine has to run on before anything is
    // probed. An angle of 315 degrees is a tilt of -45 about the x axis.
    render_test::FindTarget(*host_, "qingxiushan", {0, -250, 600}, {315, 0, 0});
    E().RunFor(0.5f);
  }
  engine::Engine& E() { return host_->E(); }
  engine::FrameImage Frame() { return render_test::Render(*renderer_, E(), kW, kH); }
  // The frame with and without `o` shown.
  std::pair<engine::FrameImage, engine::FrameImage> WithAndWithout(engine::SceneObject& o) {
    // The engine is not stepped between the two frames, so its clock stands still and the hidden
    // object is the difference. The object is left active, so it should be active when passed in.
    auto with = Frame();
    o.SetActive(false);
    auto without = Frame();
    o.SetActive(true);
    return {std::move(with), std::move(without)};
  }

  std::string why_;
  engine::SceneRenderer* renderer_ = nullptr;
  std::unique_ptr<guide_program::AppHost> host_;
};

// Drops the depth, so a point behind the camera is not told apart; it needs a main camera in the
// scene.
Vector2 Project(Vector3 world) {
  const Vector3 p = engine::Camera::Main()->WorldToScreenPoint(world);
  return {p.x, p.y};
}

}  // namespace

TEST_F(ArSceneProbes, FoundTargetsPlaneCoversWhereItsPoseProjects) {
  // A found target: its plane's pixels are exactly the projection of its collider's top face.
  engine::SceneObject* plane = E().Find("qingxiushan_plane");
  ASSERT_NE(plane, nullptr);
  const auto* box = plane->GetComponent<engine::BoxCollider>();
  const float hx = box->size.x / 2, hz = box->size.z / 2, top = box->center.y + box->size.y / 2;
  // Maps u and v from 0 to 1 across the collider's top face, in the plane's local space, and then
  // to the screen. For example u = 0.15 gives -0.7 hx, inside the edge, and u = -0.12 gives -1.24
  // hx, outside it.
  auto at = [&](float u, float v) { return Project(plane->TransformPoint({-hx + 2 * hx * u, top, -hz + 2 * hz * v})); };
  const auto [with, without] = WithAndWithout(*plane);
  for (float u : {0.15f, 0.5f, 0.85f}) {
    for (float v : {0.15f, 0.5f, 0.85f}) {
      const Vector2 p = at(u, v);
      EXPECT_GT(DiffAt(with, without, E(), p), 12) << "inside the plane at " << p.ToString();
    }
  }
  for (auto [u, v] : {std::pair{-0.12f, 0.5f}, {1.12f, 0.5f}, {0.5f, 1.15f}, {0.3f, 1.1f}}) {
    const Vector2 p = at(u, v);
    // PixelAt clamps a point off the screen to the nearest edge pixel, so without this check the
    // probe could pass on a pixel it was not meant for.
    ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < 1920 && p.y < 1080) << p.ToString();
    EXPECT_LE(DiffAt(with, without, E(), p), 2) << "outside the plane at " << p.ToString();
  }
}

TEST_F(ArSceneProbes, NameLabelsTextIsDrawnAtItsProjectedPoint) {
  // The label sits 10 px right of the title's screen point; its text is drawn there, in it.
  engine::SceneObject* label = E().Find("Canvas/ScenicImage/qingxiushan");
  engine::SceneObject* title = E().FindAny("ParentOfModels/qingxiushan/Title");
  ASSERT_NE(label, nullptr);
  ASSERT_NE(title, nullptr);
  const Vector2 anchor = Project(title->Position());
  const engine::Rect r = label->GetComponent<engine::LayoutRect>()->ScreenRect();
  EXPECT_NEAR(r.x, anchor.x + 10, 1.0f);
  auto* text = label->GetComponent<engine::Text>();
  const std::string was = text->GetText();
  auto with = Frame();
  // Only the text is emptied and the label stays active, so its rectangle and anything else on it
  // are the same in both frames.
  text->SetTextWithoutNotify("");
  auto without = Frame();
  text->SetTextWithoutNotify(was);
  // Where the glyphs changed pixels, in screen units.
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t *a = with.At(x, y), *b = without.At(x, y);
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 60) continue;
      // Turns a pixel's centre into screen units and flips the rows, which count from the top.
      // Pixel column 100 becomes 201, and row 0 becomes 1079.
      const float sx = (static_cast<float>(x) + 0.5f) * 1920.0f / kW,
                  sy = (static_cast<float>(kH - y) - 0.5f) * 1080.0f / kH;
      x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
  }
  ASSERT_LT(x0, x1) << "no glyph was drawn";
  EXPECT_GE(x0, r.x);
  EXPECT_LE(x1, r.x + r.width);
  EXPECT_GT(x1 - x0, 150) << "ten characters of 26 px";
  EXPECT_NEAR((y0 + y1) / 2, anchor.y, 8) << "the line sits on the label's middle, the title's height";
}

TEST_F(ArSceneProbes, ControlsSitAtTheirAnchorsInsideTheScreenWithoutOverlapping) {
  // The top level of the AR view: every shown control is on screen, where its anchor puts it,
  // drawn there, and clear of the others.
  const struct {
    const char* path;
    Vector2 centre;
  } anchored[] = {{"Canvas/QuitButton", {110, 60}},
                  // Placed by its lower edge's middle: 72 high.
                  {"Canvas/ListButton", {1920 - 135, 1080 - 135 + 36}}};
  for (const auto& a : anchored) {
    engine::SceneObject* o = E().Find(a.path);
    ASSERT_NE(o, nullptr) << a.path;
    const engine::Rect r = o->GetComponent<engine::LayoutRect>()->ScreenRect();
    EXPECT_NEAR(r.x + r.width / 2, a.centre.x, 0.5f) << a.path;
    EXPECT_NEAR(r.y + r.height / 2, a.centre.y, 0.5f) << a.path;
  }
  std::vector<std::pair<engine::SceneObject*, engine::Rect>> shown;
  for (auto* image : E().FindComponents<engine::UIImage>()) {
    engine::SceneObject& o = image->Object();
    if (!image->Enabled() || !(o.GetComponent<engine::Button>() || o.GetComponent<engine::Toggle>())) continue;
    shown.push_back({&o, o.GetComponent<engine::LayoutRect>()->ScreenRect()});
  }
  ASSERT_GE(shown.size(), 2u);
  const auto frame = Frame();
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto& [o, r] = shown[i];
    EXPECT_TRUE(r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= 1920 && r.y + r.height <= 1080)
        << o->Path() << " is off the screen";
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const engine::Rect& q = shown[j].second;
      const bool apart = r.x + r.width <= q.x || q.x + q.width <= r.x || r.y + r.height <= q.y || q.y + q.height <= r.y;
      EXPECT_TRUE(apart) << o->Path() << " overlaps " << shown[j].first->Path();
    }
    o->SetActive(false);
    const auto hidden = Frame();
    o->SetActive(true);
    EXPECT_GT(DiffAt(frame, hidden, E(), {r.x + r.width / 2, r.y + r.height * 0.2f}), 10)
        << o->Path() << " is not drawn";
  }
}

TEST_F(ArSceneProbes, TheListClipsItsEntriesToTheScrollView) {
  // The list of 43 entries is far taller than its viewport: nothing of it shows outside.
  E().Find("Canvas/ListButton")->GetComponent<engine::Button>()->Press();
  E().RunFor(0.3f);
  engine::SceneObject* list = E().Find("Canvas/ScenicList");
  ASSERT_NE(list, nullptr);
  const engine::Rect v = list->GetComponent<engine::LayoutRect>()->ScreenRect();
  const auto [with, without] = WithAndWithout(*list);
  for (float fx : {0.3f, 0.5f, 0.7f}) {
    const float x = v.x + v.width * fx;
    // The rectangle's y is its bottom edge, so this point is 40 units below the top. The next two
    // lie 6 and 120 units under the bottom edge, 3 and 60 frame pixels.
    EXPECT_GT(DiffAt(with, without, E(), {x, v.y + v.height - 40}), 10) << "the first entries show";
    EXPECT_LE(DiffAt(with, without, E(), {x, v.y - 6}), 2) << "entries below the viewport are cut";
    EXPECT_LE(DiffAt(with, without, E(), {x, v.y - 120}), 2) << "entries below the viewport are cut";
  }
}

TEST_F(ArSceneProbes, NegativeGrayscalePassInvertsThePictureAndATouchRevealsIt) {
  // An object whose material has the post-process shader turns the camera picture into its
  // negative grey; a held touch shows the true colours around it.
  const auto before = Frame();
  engine::SceneObject* effect = E().CreateObject("Effect");
  auto* r = effect->AddComponent<engine::Renderer>();
  r->sharedMaterial =
      std::make_shared<engine::Material>("negative", engine::Shader::Find(E(), "Custom/NegativeGrayscale"));
  effect->AddComponent<guide::NegativeGrayscaleEffect>();
  ASSERT_EQ(r->sharedMaterial->GetShader()->name, "Custom/NegativeGrayscale");
  // Gives the new effect component a frame to run before the picture is taken. The earlier frame
  // was drawn before the effect existed and serves as the true-colour reference.
  E().Step();
  const auto inverted = Frame();
  const Vector2 points[] = {{960, 540}, {1500, 300}, {400, 800}};
  for (const Vector2 p : points) {
    const uint8_t* a = render_test::PixelAt(before, E(), p);
    const uint8_t* b = render_test::PixelAt(inverted, E(), p);
    // The weights add up to 1, so grey stays within 0 to 255. A pixel of 200, 100, 50 has grey
    // 124.2, and each channel of its negative should be near 130.8.
    const float grey = 0.299f * a[0] + 0.587f * a[1] + 0.114f * a[2];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(b[c], 255 - grey, 4) << "at " << p.ToString();
  }
  auto* input = E().Get<engine::Input>();
  // The pointer is moved before the button goes down, so the touch begins at the screen's centre.
  // It is never released, so it is still held when the frame is drawn; the point checked for
  // staying negative is about 590 units away.
  input->MovePointer({960, 540});
  input->PressButton(0);
  E().Step();
  const auto touched = Frame();
  EXPECT_LE(DiffAt(before, touched, E(), {960, 540}), 3) << "true colours under the touch";
  EXPECT_LE(DiffAt(inverted, touched, E(), {1500, 300}), 3) << "negative away from it";
}
