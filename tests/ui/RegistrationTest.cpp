/*
 * Checks that the names used in authored scene data lead to working code. One test looks up
 * component types in the engine's registry and the operation names registered on them. The other
 * builds a small tree of controls from JSON inside the loaded scene, presses its buttons and
 * checks what each call changed, then runs the engine for a second to count the plays of a
 * repeating sound.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"

using guide::API;
using ui_testing::UiSceneTest;

namespace {

class Registration : public UiSceneTest {
 protected:
  // Makes the objects of an authored node in the running scene (its references reach it).
  engine::SceneObject* Make(const std::string& json) {
    auto doc = engine::Value::ParseJson(json, "Controls.json");
    EXPECT_TRUE(doc) << doc.error();
    // The root of the document is itself the node to build, so one value is passed both as the
    // shared document and as a raw pointer to the node. That pointer is valid only while a
    // shared_ptr keeps the document alive.
    auto shared = std::make_shared<const engine::Value>(std::move(*doc));
    auto made =
        E().Instantiate(*engine::ObjectTemplate::FromDocument("Controls", shared, shared.get(), "Controls.json"));
    EXPECT_TRUE(made) << made.error();
    // Null when instantiation failed, so callers must check the result before using it.
    return made ? *made : nullptr;
  }
};

// Every operation that scene controls call is registered under its name.
TEST_F(Registration, EveryControlOperationHasItsName) {
  struct Case {
    const char* type;
    std::vector<const char*> operations;
  } cases[] = {
      {"UIControl",
       {"OnBackBtn", "OnQuitBtn", "OnScrollViewBtn", "PlayAbstract", "OnShowModel", "PlayYanHua", "ClearName",
        "PlayerAudio", "CheckIsPlayAudioInfo", "LoadTextAssetsBundle", "WebPlay", "OnWebViewBtn", "OnFullScreen",
        "LoadFromFile", "CloseWebview"}},
      {"GesturesLogin",
       {"OnTapTitle", "CreateSceneObject", "OnCreateSceneObject", "OnCreateImage", "OnCloseModelview", "SetTrackable",
        "ShowUIPanel"}},
      {"FrameAnimation", {"OnPlayWawaJieshuo", "PlayHuishou"}},
  };
  for (const auto& c : cases) {
    const engine::ComponentType* type = E().Registry().Find(c.type);
    // Fatal, because the next line dereferences the type; the operation checks are not, so one run
    // reports every missing name of a type.
    ASSERT_NE(type, nullptr) << c.type;
    for (const char* op : c.operations) EXPECT_EQ(type->operations.count(op), 1u) << c.type << "." << op;
  }
  // For these two only the type is looked up, with no operation names to check.
  for (const char* type : {"InitWebViewerBoder", "TriggerSound"}) EXPECT_NE(E().Registry().Find(type), nullptr) << type;
}

// Controls made from an authored node reach the operations with their authored arguments, and
// the looping sound takes its pause from the node.
TEST_F(Registration, AuthoredControlsCallTheOperationsWithTheirArguments) {
  // The arguments cover an object reference, a string and both booleans. Targets such as UI and
  // Canvas/Wawa lie outside this tree and resolve against the loaded scene.
  engine::SceneObject* controls = Make(R"({"name": "Controls", "children": [
    {"name": "Title", "components": [{"type": "Button", "fields": {"onClick": [
      {"target": {"ref": "UI", "component": "GesturesLogin"}, "op": "OnTapTitle", "arg": {"ref": "ImageTarget/minshengmatou"}}]}}]},
    {"name": "Abstract", "components": [{"type": "Button", "fields": {"onClick": [
      {"target": {"ref": "UI", "component": "UIControl"}, "op": "LoadTextAssetsBundle", "arg": "你好"}]}}]},
    {"name": "Wave", "components": [{"type": "Button", "fields": {"onClick": [
      {"target": {"ref": "Canvas/Wawa", "component": "FrameAnimation"}, "op": "OnPlayWawaJieshuo", "arg": true}]}}]},
    {"name": "Untrack", "components": [{"type": "Button", "fields": {"onClick": [
      {"target": {"ref": "UI", "component": "GesturesLogin"}, "op": "SetTrackable", "arg": false}]}}]},
    {"name": "Ambient", "components": [{"type": "AudioSource", "fields": {"clip": "click"}},
                                       {"type": "TriggerSound", "fields": {"waitTime": 0.5}}]}]})");
  ASSERT_NE(controls, nullptr);
  // Presses the button component directly, with no screen tap and no frame run, so the checks
  // after each press see only what the operation did at once. The name must be that of a child
  // with a Button, as neither lookup is checked for null.
  auto press = [&](const char* name) { controls->FindChild(name)->GetComponent<engine::Button>()->Press(); };
  press("Title");
  EXPECT_EQ(API::SelKey, "minshengmatou");
  press("Abstract");
  EXPECT_EQ(Obj("Canvas/Info/Viewbox/Abstract")->GetComponent<engine::Text>()->GetText(), "你好");
  EXPECT_TRUE(Shown("Canvas/Info"));
  press("Wave");
  EXPECT_TRUE(Wawa().isJieshuoNext);
  press("Untrack");
  EXPECT_FALSE(Shown("Canvas/SceneNames"));
  // The presses ran no frames, so this second is the first the sound gets; with a waitTime of 0.5
  // it holds the first play and two repeats.
  E().RunFor(1);
  EXPECT_EQ(Audio().Of("Controls/Ambient").size(), 3u);  // at 0, 0.5 and 1 second
}

}  // namespace
