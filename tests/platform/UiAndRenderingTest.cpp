#include <gtest/gtest.h>

#include "platform/device/PermissionService.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Renderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UIEventSystem.h"
#include "platform/ui/UIImage.h"
#include "support/TestSupport.h"

using engine::LayoutRect;
using engine::Vector2;
using engine::Vector3;
using testing_support::EngineTest;

namespace {

class Ui : public EngineTest {
 protected:
  Ui() {
    E().SetScreenSize(1000, 600);
    canvas = E().CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
  }
  LayoutRect* AddRect(const char* name, engine::SceneObject* parent, Vector2 size) {
    auto* r = E().CreateObject(name, parent)->AddComponent<LayoutRect>();
    r->sizeDelta = size;
    return r;
  }
  engine::SceneObject* canvas = nullptr;
};

// On the overlay canvas a world position is a screen position; anchored positions are measured
// from the anchors in the parent's rectangle; stretched anchors take the parent's size.
TEST_F(Ui, LayoutRectPlacesOnTheScreen) {
  EXPECT_EQ(canvas->Position(), Vector3(500, 300, 0));
  LayoutRect* panel = AddRect("Panel", canvas, {200, 100});
  panel->anchorMin = panel->anchorMax = {0, 0};  // bottom left of the screen
  panel->SetAnchoredPosition({150, 80});
  EXPECT_EQ(panel->Object().Position(), Vector3(150, 80, 0));
  EXPECT_EQ(panel->AnchoredPosition(), Vector2(150, 80));
  LayoutRect* label = AddRect("Label", &panel->Object(), {50, 20});
  label->Object().SetPosition({170, 90, 0});
  EXPECT_EQ(label->AnchoredPosition(), Vector2(20, 10));
  label->pivot = {0, 0.5f};
  label->anchorMin = {0, 0};
  label->anchorMax = {1, 1};
  label->sizeDelta = {-20, 0};
  EXPECT_EQ(label->Size(), Vector2(180, 100));
  const auto corners = label->WorldCorners();
  EXPECT_EQ(corners[0], Vector3(170, 40, 0));
  EXPECT_EQ(corners[2], Vector3(350, 140, 0));
  EXPECT_TRUE(label->Contains({300, 100}));
  EXPECT_FALSE(label->Contains({160, 100}));
  // The canvas follows a new screen size.
  E().SetScreenSize(800, 400);
  E().Step();
  EXPECT_EQ(canvas->Position(), Vector3(400, 200, 0));
}

// An anchored position authored in a scene file is applied once the parent's rectangle is
// known.
TEST_F(Ui, AuthoredAnchoredPosition) {
  const char* json = R"({"format": "guide-scene", "version": 1, "objects": [
    {"name": "UI", "components": [{"type": "Canvas"}], "children": [
      {"name": "Tip", "components": [{"type": "LayoutRect", "fields": {"anchorMin": [1, 1], "anchorMax": [1, 1],
        "anchoredPosition": [-60, -40], "sizeDelta": [100, 50]}}, {"type": "UIImage"}]}]}]})";
  auto doc = engine::Value::ParseJson(json, "ui.json");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(E().LoadSceneFromValue(std::make_shared<const engine::Value>(std::move(*doc)), "UI", "ui.json"));
  EXPECT_EQ(E().Find("UI/Tip")->Position(), Vector3(940, 560, 0));
}

// The ray cast finds the images that take ray casts under the point, topmost first, and skips
// the disabled, the hidden, the ones that opted out and the ones on no canvas.
TEST_F(Ui, RaycastFindsImagesTopmostFirst) {
  auto* events = E().CreateObject("EventSystem")->AddComponent<engine::UIEventSystem>();
  auto image = [&](const char* name, engine::SceneObject* parent) {
    LayoutRect* r = AddRect(name, parent, {400, 400});
    return r->Object().AddComponent<engine::UIImage>();
  };
  auto* back = image("Back", canvas);
  auto* front = image("Front", canvas);
  auto* off = image("Off", canvas);
  off->SetEnabled(false);
  auto* hidden = image("Hidden", canvas);
  hidden->Object().SetActive(false);
  auto* optOut = image("OptOut", canvas);
  optOut->raycastTarget = false;
  auto* loose = E().CreateObject("Loose");
  loose->SetPosition({500, 300, 0});
  loose->AddComponent<LayoutRect>();
  loose->AddComponent<engine::UIImage>();
  auto* overlay = E().CreateObject("Overlay");
  overlay->AddComponent<engine::Canvas>()->sortingOrder = 5;
  auto* top = image("Top", overlay);
  E().Step();

  std::vector<engine::UIRaycastHit> hits;
  events->RaycastAll({500, 300}, hits);
  std::vector<engine::UIGraphic*> got;
  for (const auto& h : hits) got.push_back(h.graphic);
  EXPECT_EQ(got, (std::vector<engine::UIGraphic*>{top, front, back}));
  hits.clear();
  events->RaycastAll({10, 10}, hits);
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(engine::UIEventSystem::Current(), events);
}

// An image sized to its sprite; sprite changes and shows and hides are trace events.
TEST_F(Ui, ImageTakesItsSpriteSize) {
  LayoutRect* r = AddRect("Picture", canvas, {10, 10});
  auto* img = r->Object().AddComponent<engine::UIImage>();
  E().Step();
  img->SetSprite(engine::MakeSprite("qingxiushan", 640, 480));
  img->SetNativeSize();
  EXPECT_EQ(r->sizeDelta, Vector2(640, 480));
  img->SetEnabled(false);
  EXPECT_EQ(T().Count(engine::kinds::kUiImage), 2u);
  EXPECT_EQ(T().Last(engine::kinds::kUiImage)->Get("enabled"), "false");
}

// Each renderer changes its own copy of the shared material; shaders are found by name among
// the resources and the built-ins.
TEST_F(Ui, RenderersOwnTheirMaterial) {
  auto custom = std::make_shared<const engine::Shader>(engine::Shader{"Custom/Negative"});
  E().GetResources().Add<engine::Shader>("Custom/Negative", custom);
  EXPECT_EQ(engine::Shader::Find(E(), "Custom/Negative"), custom);
  EXPECT_EQ(engine::Shader::Find(E(), engine::kCutoutDiffuseShader)->name, engine::kCutoutDiffuseShader);
  EXPECT_EQ(engine::Shader::Find(E(), "Missing"), nullptr);

  auto shared = std::make_shared<engine::Material>("stone", engine::Shader::Find(E(), engine::kDiffuseShader));
  shared->SetFloat("_Glow", 0.5f);
  auto* a = E().CreateObject("a")->AddComponent<engine::Renderer>();
  auto* b = E().CreateObject("b")->AddComponent<engine::Renderer>();
  a->sharedMaterial = b->sharedMaterial = shared;
  a->GetMaterial().SetFloat("_Glow", 2);
  a->GetMaterial().SetShader(custom);
  EXPECT_EQ(b->GetMaterial().GetFloat("_Glow"), 0.5f);
  EXPECT_EQ(b->GetMaterial().GetShader()->name, engine::kDiffuseShader);
  EXPECT_EQ(shared->GetFloat("_Glow"), 0.5f);
  EXPECT_EQ(a->GetMaterial().GetFloat("_Glow"), 2);
  const size_t changes = T().Count(engine::kinds::kMaterialFloat);
  a->GetMaterial().SetFloat("_Glow", 2);  // no change, no event
  EXPECT_EQ(T().Count(engine::kinds::kMaterialFloat), changes);
  EXPECT_EQ(T().Count(engine::kinds::kMaterialShader), 1u);
}

// The scripted permission service answers checks and requests as set, remembers a grant, and
// reports every call.
TEST_F(Ui, PermissionsAnswerAsScripted) {
  engine::ScriptedPermissionService permissions(E());
  const char* cam = "android.permission.CAMERA";
  EXPECT_EQ(permissions.Check(cam), engine::PermissionAnswer::Denied);
  permissions.SetCheckAnswer(cam, engine::PermissionAnswer::ShouldAsk);
  EXPECT_EQ(permissions.Check(cam), engine::PermissionAnswer::ShouldAsk);
  EXPECT_EQ(permissions.Request(cam), engine::PermissionAnswer::Denied);
  permissions.SetUserAnswer(cam, engine::PermissionAnswer::Granted);
  EXPECT_EQ(permissions.Request(cam), engine::PermissionAnswer::Granted);
  EXPECT_EQ(permissions.Check(cam), engine::PermissionAnswer::Granted);
  EXPECT_EQ(permissions.RequestCount(cam), 2);
  EXPECT_EQ(T().Count(engine::kinds::kPermissionRequest, "answer", "granted"), 1u);
  EXPECT_EQ(T().Count(engine::kinds::kPermissionCheck), 3u);
  // Lists of answers are used in order, the last one repeating.
  const char* mic = "android.permission.RECORD_AUDIO";
  permissions.SetUserAnswers(mic, {engine::PermissionAnswer::ShouldAsk, engine::PermissionAnswer::Denied});
  std::vector<engine::PermissionAnswer> got;
  for (int i = 0; i < 3; ++i) got.push_back(permissions.Request(mic));
  EXPECT_EQ(
      got, (std::vector<engine::PermissionAnswer>{engine::PermissionAnswer::ShouldAsk, engine::PermissionAnswer::Denied,
                                                  engine::PermissionAnswer::Denied}));
  engine::PermissionAnswer parsed{};
  EXPECT_TRUE(engine::ParsePermissionAnswer("should-ask", parsed));
  EXPECT_EQ(parsed, engine::PermissionAnswer::ShouldAsk);
  EXPECT_FALSE(engine::ParsePermissionAnswer("maybe", parsed));
}

}  // namespace
