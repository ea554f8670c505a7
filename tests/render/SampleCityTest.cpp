// The sample city, built by kqcity from real photographs (build/<preset>/samplecity), played as
// the program plays a scenario: its print found by sight through footage of it, a tap, its
// narration, its model grown on the target and drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AppHost.h"
#include "RenderTestSupport.h"
#include "ScenarioRunner.h"
#include "core/API.h"
#include "platform/draw/MeshData.h"
#include "platform/record/PngFile.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

namespace {

std::string SampleCity() { return std::string(GUIDE_CONTENT_DIR) + "/../samplecity"; }

TEST(SampleCity, ItsPrintIsFoundByItsNarrationPlaysAndItsModelIsDrawn) {
  if (!std::filesystem::exists(SampleCity() + "/stamp")) {
    GTEST_SKIP() << "the sample city is not built (it needs opencv-doc: scripts/deps.sh installs it)";
  }
  REQUIRE_RENDERER();
  auto scenario = guide_program::Scenario::Load(testing_support::SourceDir() + "/tests/city/data/samplecity-play.json");
  ASSERT_TRUE(scenario) << scenario.error();
  guide_program::AppOptions options = guide_program::HostOptionsFor(*scenario);
  options.contentDir = SampleCity();
  options.sceneDir = SampleCity() + "/scenes";
  guide_program::AppHost host(options);
  ASSERT_TRUE(host.Boot()) << "boot";
  guide_program::ScenarioRunner runner(host, *scenario);
  const engine::Status played = runner.Run();
  EXPECT_TRUE(played) << played.error();
  EXPECT_EQ(runner.FailedExpectations(), 0);

  // The catalogue is the sample city's: five spots, in its order.
  EXPECT_EQ(guide::API::Model_NameDic.Size(), 5u);
  EXPECT_EQ(guide::API::Model_NameDic.Entries()[0].first, "tuyaqiang");
  // Found by the vision tracker, not told: the status came from the camera's picture.
  bool seen = false;
  for (const auto* ev : host.E().GetTrace().OfKind(engine::kinds::kTrackerStatus)) {
    seen = seen || (ev->Get("target") == "tuyaqiang" && ev->Get("status") != "NoPose");
  }
  EXPECT_TRUE(seen);

  // The model from the glTF, drawn: its wall (its brick picture, a warm red) where
  // its vertices project, and the camera picture there without it.
  engine::Engine& e = host.E();
  engine::SceneObject* model = guide::API::SelObj.Get();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Name(), "tuyaqiang");
  engine::SceneObject* wall = model->FindChild("Model") ? model->FindChild("Model")->FindChild("Wall_0") : nullptr;
  ASSERT_NE(wall, nullptr);
  auto* mesh = wall->GetComponent<engine::MeshData>();
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(mesh->baseColorTexture, nullptr) << "the wall's brick picture travels with it";
  // A quarter up the wall's middle: below the name label, which the AR view draws over it.
  engine::Vector3 centre;
  float low = 1e9f, high = -1e9f;
  for (const auto& v : mesh->vertices) {
    centre = centre + v;
    low = std::min(low, v.y);
    high = std::max(high, v.y);
  }
  centre = centre * (1.0f / static_cast<float>(mesh->vertices.size()));
  centre.y = low + 0.25f * (high - low);
  const engine::Vector3 screen = engine::Camera::Main()->WorldToScreenPoint(wall->TransformPoint(centre));
  ASSERT_GT(screen.z, 0);
  const engine::Vector2 at(screen.x, screen.y);
  const engine::FrameImage with = render_test::Render(*renderer, e, 960, 540);
  model->SetActive(false);
  const engine::FrameImage without = render_test::Render(*renderer, e, 960, 540);
  model->SetActive(true);
  ASSERT_FALSE(with.rgba.empty());
  if (const char* dump = std::getenv("SAMPLECITY_FRAMES")) {
    engine::WritePng(std::string(dump) + "/with.png", with);
    engine::WritePng(std::string(dump) + "/without.png", without);
    std::printf("probe at %.0f %.0f\n", at.x, at.y);
  }
  EXPECT_GT(render_test::DiffAt(with, without, e, at), 15) << "nothing of the model where its wall projects";
  const uint8_t* p = render_test::PixelAt(with, e, at);
  const uint8_t* q = render_test::PixelAt(without, e, at);
  ASSERT_TRUE(p && q);
  EXPECT_GT(int(p[0]), int(p[2]) + 20) << "the wall is not drawn in its warm brick picture";
  EXPECT_LT(int(q[0]), int(q[2]) + 10) << "warm without the model too: the probe proves nothing";
  // And it follows the mesh's picture: given a blue one, the wall is drawn blue.
  const engine::SpritePtr own = mesh->baseColorTexture;
  auto blueSprite = std::make_shared<engine::Sprite>();
  blueSprite->name = "blue";
  blueSprite->width = blueSprite->height = 1;
  blueSprite->rgba = {30, 60, 230, 255};
  mesh->baseColorTexture = blueSprite;
  const engine::FrameImage blue = render_test::Render(*renderer, e, 960, 540);
  mesh->baseColorTexture = own;
  const uint8_t* b = render_test::PixelAt(blue, e, at);
  ASSERT_NE(b, nullptr);
  EXPECT_GT(int(b[2]), int(b[0]) + 30) << "the wall is not drawn in its mesh's picture";
}

}  // namespace
