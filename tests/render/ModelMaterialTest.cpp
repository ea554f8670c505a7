// A city's glTF model drawn as a model: converted by the city builder into a model pack (its
// template, binary meshes and base-colour picture), opened and taken out as the app does, and
// drawn with its texture under the metallic-roughness material.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppHost.h"
#include "GltfModel.h"
#include "RenderTestSupport.h"
#include "SampleGltf.h"
#include "assets/LoadAsset.h"
#include "platform/Platform.h"
#include "platform/assets/AssetPack.h"
#include "platform/draw/MeshData.h"
#include "platform/record/PngFile.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"

namespace {

constexpr int kW = 320, kH = 240;

TEST(ModelMaterial, AGltfModelsTextureIsDrawnWhereItsUvPutsIt) {
  // A wall whose picture is red on its left half and blue on its right, seen face on.
  REQUIRE_RENDERER();
  const std::string dir = ::testing::TempDir() + "/render-model-material";
  std::filesystem::create_directories(dir);
  const engine::Bytes glb = kqcity::SampleGlb(4, kqcity::SampleTexture(64, 32));
  ASSERT_TRUE(engine::files::WriteAllAtomic(dir + "/wall.glb", glb));
  auto model = kqcity::ConvertGltf(dir + "/wall.glb", "wall", 100);
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->textures.size(), 1u) << (model->warnings.empty() ? std::string() : model->warnings[0]);
  auto pack = engine::AssetPack::Open(kqcity::ModelPack(*model, "wall"), "wall.kq", guide::LoadAsset::ModelTypes());
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ((*pack)->Version(), 2);
  auto tmpl = (*pack)->LoadAsset(0);
  ASSERT_TRUE(tmpl) << tmpl.error();
  ASSERT_EQ(tmpl->kind, engine::AssetKind::ModelTemplate);

  engine::EngineSettings s;
  s.screenWidth = kW;
  s.screenHeight = kH;
  s.persistentDataPath = dir + "/data";
  auto e = engine::MakeEngine(s);
  guide_program::RegisterAppComponents(e->Registry());
  auto made = (*pack)->Instantiate(*e, *tmpl->model);
  ASSERT_TRUE(made) << made.error();
  (*made)->SetLocalScale({1, 1, 1});
  engine::SceneObject* wall = (*made)->FindChild("Model")->FindChild("Wall_0");
  ASSERT_NE(wall, nullptr);
  const auto* mesh = wall->GetComponent<engine::MeshData>();
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(mesh->baseColorTexture, nullptr);
  EXPECT_EQ(mesh->baseColorTexture->width, 64);
  EXPECT_EQ(mesh->TriangleCount(), 32u);
  // The wall is 100 wide (its larger extent is the model size) and 50 high, standing on the
  // plate (6 high): the camera looks at its middle from in front (-z).
  engine::SceneObject* cam = e->CreateObject("Camera");
  cam->SetTag("MainCamera");
  cam->AddComponent<engine::Camera>();
  cam->SetPosition({0, 31, -130});
  e->Step();
  const engine::FrameImage f = render_test::Render(*renderer, *e, kW, kH);
  ASSERT_FALSE(f.rgba.empty());
  if (const char* dump = std::getenv("MODEL_FRAMES")) engine::WritePng(std::string(dump) + "/textured.png", f);
  auto probe = [&](float sx) { return render_test::PixelAt(f, *e, {sx * kW, kH / 2.0f}); };
  const uint8_t* left = probe(0.35f);
  const uint8_t* right = probe(0.65f);
  EXPECT_GT(left[0], left[2] + 80) << "red on the left: " << int(left[0]) << "," << int(left[1]) << "," << int(left[2]);
  EXPECT_GT(right[2], right[0] + 80) << "blue on the right: " << int(right[0]) << "," << int(right[1]) << ","
                                     << int(right[2]);
}

}  // namespace
