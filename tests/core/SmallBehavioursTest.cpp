#include <gtest/gtest.h>

#include "core/API.h"
#include "core/CalAngle.h"
#include "core/DontDestroy.h"
#include "core/InitShader.h"
#include "core/NegativeGrayscaleEffect.h"
#include "core/PreloadShaders.h"
#include "core/Registration.h"
#include "core/TIPControl.h"
#include "platform/input/Input.h"
#include "platform/scene/Renderer.h"
#include "platform/ui/UIImage.h"
#include "support/TestSupport.h"

using guide::API;

namespace {

class SmallBehaviours : public testing_support::EngineTest {
 protected:
  SmallBehaviours() { API::ResetState(); }
  ~SmallBehaviours() override { API::ResetState(); }
};

// The tip shows with nothing in view, hides in the next frame once something is, and comes
// back when the count returns to 0.
TEST_F(SmallBehaviours, ScanTipShowsWhileNothingIsInView) {
  auto* tip = E().CreateObject("Tip");
  auto* image = tip->AddComponent<engine::UIImage>();
  image->SetEnabled(false);
  auto* scanner = E().CreateObject("Scanner");
  scanner->SetActive(false);
  tip->AddComponent<guide::TIPControl>()->ScannerGO = scanner;
  E().Step();
  EXPECT_TRUE(image->Enabled());
  EXPECT_TRUE(scanner->ActiveSelf());
  API::TrackedCount = 1;
  E().Step();
  EXPECT_FALSE(image->Enabled());
  EXPECT_FALSE(scanner->ActiveSelf());
  API::TrackedCount = 0;
  E().Step();
  EXPECT_TRUE(image->Enabled());

  // The list hides it whatever the count, on every frame.
  API::isInShowScrollViewMode = true;
  E().Step();
  EXPECT_FALSE(image->Enabled());
  scanner->SetActive(true);
  E().Step();
  EXPECT_FALSE(scanner->ActiveSelf());
  API::isInShowScrollViewMode = false;

  // Single view hides it and keeps it hidden at count 0; only a change of the image is acted on.
  E().Step();
  ASSERT_TRUE(image->Enabled());
  API::isSingleView = true;
  E().Step();
  EXPECT_FALSE(image->Enabled());
  scanner->SetActive(true);
  E().Step();
  EXPECT_FALSE(image->Enabled());
  EXPECT_TRUE(scanner->ActiveSelf());
}

// Without its image the tip's rules that need it do nothing; the list still hides the scanner.
TEST_F(SmallBehaviours, ScanTipWithoutImage) {
  auto* scanner = E().CreateObject("Scanner");
  E().CreateObject("Tip")->AddComponent<guide::TIPControl>()->ScannerGO = scanner;
  E().Step();
  EXPECT_TRUE(scanner->ActiveSelf());
  API::isInShowScrollViewMode = true;
  E().Step();
  EXPECT_FALSE(scanner->ActiveSelf());
}

// The touch position reaches the material as -1..1 from the bottom left; without a touch both
// floats are 2. Only this renderer's own material changes.
TEST_F(SmallBehaviours, TouchFeedsTheMaterial) {
  E().SetScreenSize(1000, 500);
  auto shared = std::make_shared<engine::Material>("negative", engine::Shader::Find(E(), engine::kUnlitShader));
  auto* fx = E().CreateObject("fx");
  auto* renderer = fx->AddComponent<engine::Renderer>();
  renderer->sharedMaterial = shared;
  fx->AddComponent<guide::NegativeGrayscaleEffect>();
  auto* input = E().Get<engine::Input>();
  struct Case {
    bool touch;
    engine::Vector2 at;
    float x, y;
  };
  for (const Case c : {Case{false, {500, 250}, 2, 2}, Case{true, {500, 250}, 0, 0}, Case{true, {1000, 500}, 1, 1},
                       Case{true, {0, 125}, -1, -0.5f}, Case{false, {0, 0}, 2, 2}}) {
    input->MovePointer(c.at);
    if (c.touch) input->PressButton(0);
    E().Step();
    EXPECT_FLOAT_EQ(renderer->GetMaterial().GetFloat("_TouchX"), c.x);
    EXPECT_FLOAT_EQ(renderer->GetMaterial().GetFloat("_TouchY"), c.y);
    if (c.touch) input->ReleaseButton(0);
    E().Step();
  }
  EXPECT_FALSE(shared->HasFloat("_TouchX"));
}

// The lean hint and the cosine with two decimals, every frame.
TEST_F(SmallBehaviours, CalAngleLogsTheLean) {
  struct Case {
    engine::Vector3 a, b;
    const char* hint;
    const char* angle;
  };
  for (const Case c :
       {Case{{-1, 1, 0}, {0, 0, 0}, "向左偏移", "angle: 0.71"}, Case{{1, 1, 0}, {0, 0, 0}, "向右偏移", "angle: 0.71"},
        Case{{0, 2, 0}, {0, 0, 0}, "保持直行", "angle: 1.00"}, Case{{0.1f, 2, 0}, {0, 0, 0}, "保持直行", "angle: 1.00"},
        Case{{3, 3, 3}, {3, 3, 3}, "保持直行", "angle: 0.00"}}) {
    SCOPED_TRACE(c.angle);
    T().Clear();
    auto* a = E().CreateObject("A");
    auto* b = E().CreateObject("B");
    a->SetPosition(c.a);
    b->SetPosition(c.b);
    auto* cal = E().CreateObject("cal")->AddComponent<guide::CalAngle>();
    cal->A = a;
    cal->B = b;
    E().RunFrames(2);
    const auto lines = T().OfKind(engine::kinds::kLog);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]->Get("text"), c.hint);
    EXPECT_EQ(lines[1]->Get("text"), c.angle);
    EXPECT_EQ(lines[2]->Get("text"), c.hint);
    E().DestroyImmediate(&cal->Object());
    E().DestroyImmediate(a);
    E().DestroyImmediate(b);
  }
  // Without B nothing is logged.
  T().Clear();
  E().CreateObject("lone")->AddComponent<guide::CalAngle>()->A = E().CreateObject("A");
  E().Step();
  EXPECT_EQ(T().Count(engine::kinds::kLog), 0u);
}

// A scene file with the core's small components: the shader is set by name (an unknown name
// changes nothing), the shaders to preload resolve, and a kept object outlives the next load.
TEST_F(SmallBehaviours, SceneFileUsesTheSmallComponents) {
  guide::RegisterCoreComponents(E().Registry());
  const char* json = R"({"format": "guide-scene", "version": 1, "objects": [
    {"name": "Keep", "components": [{"type": "DontDestroy"}]},
    {"name": "Cutout", "components": [{"type": "Renderer"}, {"type": "InitShader"}]},
    {"name": "Unknown", "components": [{"type": "Renderer"}, {"type": "InitShader", "fields": {"shaderName": "Nope"}}]},
    {"name": "Shaders", "components": [{"type": "PreloadShaders",
      "fields": {"shaders": ["Builtin/Unlit", "Builtin/Diffuse"]}}]}]})";
  auto doc = engine::Value::ParseJson(json, "small.json");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(E().LoadSceneFromValue(std::make_shared<const engine::Value>(std::move(*doc)), "Small", "small.json"));
  E().Step();
  EXPECT_EQ(E().Find("Cutout")->GetComponent<engine::Renderer>()->GetMaterial().GetShader()->name,
            engine::kCutoutDiffuseShader);
  EXPECT_EQ(E().Find("Unknown")->GetComponent<engine::Renderer>()->GetMaterial().GetShader()->name,
            engine::kDiffuseShader);
  const auto& shaders = E().Find("Shaders")->GetComponent<guide::PreloadShaders>()->shaders;
  ASSERT_EQ(shaders.size(), 2u);
  EXPECT_EQ(shaders[0]->name, "Builtin/Unlit");
  E().RegisterScene("Next", [](engine::Engine&) {});
  E().LoadScene("Next");
  E().Step();
  EXPECT_NE(E().Find("Keep"), nullptr);
  EXPECT_EQ(E().Find("Cutout"), nullptr);
}

}  // namespace
