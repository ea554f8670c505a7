/*
 * Loads free-look scenes from JSON text and checks what arrives in the components. The fixture
 * registers the free-look and AR components, Load parses the text and hands it to the engine, and
 * the tests then look at fields, references and error text, or at the operations listed in the
 * registry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ar/CameraFly.h"
#include "ar/Registration.h"
#include "freelook/GestureLogic.h"
#include "freelook/KThirdPersonView.h"
#include "freelook/Registration.h"
#include "freelook/ViewModeControllor.h"
#include "platform/base/Value.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

using testing_support::EngineTest;

namespace {

class InteractionScene : public EngineTest {
 protected:
  InteractionScene() {
    // Both sets are registered before a scene is loaded, because the scene text names its
    // component types by string and the registry has to know them by then.
    guide::RegisterFreeLookComponents(E().Registry());
    guide::RegisterArComponents(E().Registry());
  }
  engine::Status Load(const std::string& json) {
    auto doc = engine::Value::ParseJson(json, "FreeLook.json");
    // A text that does not parse ends here with the parser's message; the engine is not asked to
    // load anything.
    if (!doc) return engine::Error{doc.error()};
    return E().LoadSceneFromValue(std::make_shared<const engine::Value>(std::move(*doc)), "FreeLook", "FreeLook.json");
  }
};

// A free-look scene names the components, their fields (enums by name or number) and the
// camera handed over through MainCamera.
TEST_F(InteractionScene, ScenesNameTheComponentsAndTheirFields) {
  // CameraViewMode is given by name and mode by number: 1 must come out as WALK. Walk/Eye is a
  // path to a child object, and GestureLogic refers to the very object it sits on.
  ASSERT_TRUE(Load(R"({"format": "guide-scene", "version": 1, "objects": [
    {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera"}, {"type": "CameraFly"}]},
    {"name": "Fly"}, {"name": "Walk", "children": [{"name": "Eye"}]},
    {"name": "Rig", "components": [
      {"type": "KThirdPersonView", "fields": {"CameraViewMode": "CAM_DRAGMODE", "OriginalHeight": 2.5,
                                              "sensitivityX": 1, "MainCamera": {"ref": "Cam", "component": "Camera"}}},
      {"type": "GestureLogic", "fields": {"ThirdPersonView": {"ref": "Rig"}}},
      {"type": "ViewModeControllor", "fields": {"FlyMode": {"ref": "Fly"}, "WalkMode": {"ref": "Walk"},
        "FlyCamTF": {"ref": "Cam"}, "WalkCamTF": {"ref": "Walk/Eye"}, "displayStr": "switch", "mode": 1}}]}]})"));
  auto* rig = E().Find("Rig");
  auto* view = rig->GetComponent<guide::KThirdPersonView>();
  EXPECT_EQ(view->CameraViewMode, guide::KThirdPersonView::KEnum::CAM_DRAGMODE);
  EXPECT_EQ(view->OriginalHeight, 2.5f);
  EXPECT_EQ(view->sensitivityX, 1);
  EXPECT_EQ(view->mainCamera->Object().Name(), "Cam");
  EXPECT_EQ(rig->GetComponent<guide::GestureLogic>()->ThirdPersonView.Get(), rig);
  auto* modes = rig->GetComponent<guide::ViewModeControllor>();
  EXPECT_EQ(modes->mode, guide::ViewModeControllor::ViewMode::WALK);
  EXPECT_EQ(modes->displayStr, "switch");
  EXPECT_EQ(modes->WalkCamTF->Name(), "Eye");
  EXPECT_NE(E().Find("Cam")->GetComponent<guide::CameraFly>(), nullptr);

  const auto bad = Load(R"({"format": "guide-scene", "version": 1, "objects": [
    {"name": "Rig", "components": [{"type": "KThirdPersonView", "fields": {"CameraViewMode": "SIDEWAYS"}}]}]})");
  // An unknown enum name must fail the load, with a message that lists the accepted names.
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("expected one of CAM_FLYMODE, CAM_DRAGMODE"), std::string::npos) << bad.error();
}

// Scene controls reach CameraFly's handlers by name, with the flight's seconds as argument.
TEST_F(InteractionScene, CameraFlyOperationsAreBindable) {
  const auto* type = E().Registry().Find("CameraFly");
  ASSERT_NE(type, nullptr);
  // These strings are what scenes bind to, so a renamed operation shows up here.
  for (const char* op : {"FlyToViewPos", "OnUsingCompeleted", "OnStopCameraTween"}) {
    EXPECT_EQ(type->operations.count(op), 1u) << op;
  }
  EXPECT_EQ(E().Registry().Find("KThirdPersonView")->operations.count("CameraSelfRotate"), 1u);
}

}  // namespace
