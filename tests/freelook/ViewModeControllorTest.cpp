#include <gtest/gtest.h>

#include "freelook/ViewModeControllor.h"
#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Gui.h"
#include "support/TestSupport.h"

using engine::SceneObject;
using engine::Vector3;
using guide::ViewModeControllor;
using testing_support::EngineTest;

using testing_support::ExpectNear;

namespace {

// A fly rig with its camera and a walk rig standing on the ground with its eye camera 1.7
// above it, switched by the button.
class ViewMode : public EngineTest {
 protected:
  ViewMode() {
    fly = E().CreateObject("FlyMode");
    flyCam = E().CreateObject("FlyCam", fly);
    walk = E().CreateObject("WalkMode");
    walkCam = E().CreateObject("WalkCam", walk);
    walkCam->SetLocalPosition({0, 1.7f, 0});
    auto* c = E().CreateObject("Switch")->AddComponent<ViewModeControllor>();
    c->FlyMode = fly;
    c->WalkMode = walk;
    c->FlyCamTF = flyCam;
    c->WalkCamTF = walkCam;
    controllor = c;
    E().Step();
  }
  // A click on the button (GUI point (50, 30): screen y 1080 - 30).
  void Press() {
    auto& in = *E().Get<engine::Input>();
    in.MovePointer({50, 1050});
    in.PressButton(0);
    E().Step();
    in.ReleaseButton(0);
    E().Step();
  }

  SceneObject *fly, *flyCam, *walk, *walkCam;
  ViewModeControllor* controllor;
};

// The fly rig shows first, under a button labelled 模式切换 at (10, 10, 80, 48).
TEST_F(ViewMode, StartsFlyingWithTheButtonDrawn) {
  EXPECT_TRUE(fly->ActiveSelf());
  EXPECT_FALSE(walk->ActiveSelf());
  const auto& drawn = E().Get<engine::Gui>()->Drawn();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "模式切换");
  EXPECT_EQ(drawn[0].rect.x, 10);
  EXPECT_EQ(drawn[0].rect.y, 10);
  EXPECT_EQ(drawn[0].rect.width, 80);
  EXPECT_EQ(drawn[0].rect.height, 48);
}

// Each press switches rigs; the walker takes the flyer's ground position, yaw and pitch, the
// flyer takes the walker's, and a round trip keeps the horizontal position and the yaw.
TEST_F(ViewMode, ButtonSwitchesRigsAndCarriesThePose) {
  flyCam->SetPosition({12, 40, -7});
  flyCam->SetEulerAngles({35, 120, 0});
  Press();
  EXPECT_EQ(controllor->mode, ViewModeControllor::ViewMode::WALK);
  EXPECT_FALSE(fly->ActiveSelf());
  EXPECT_TRUE(walk->ActiveSelf());
  ExpectNear(walk->Position(), {12, 0, -7});
  ExpectNear(walk->EulerAngles(), {0, 120, 0});
  ExpectNear(walkCam->LocalEulerAngles(), {35, 0, 0});

  walk->SetPosition({20, 0, 3});
  Press();
  EXPECT_EQ(controllor->mode, ViewModeControllor::ViewMode::FLY);
  EXPECT_TRUE(fly->ActiveSelf());
  EXPECT_FALSE(walk->ActiveSelf());
  ExpectNear(flyCam->Position(), {20, 1.7f, 3});
  ExpectNear(flyCam->EulerAngles(), {35, 120, 0});

  Press();
  Press();
  ExpectNear(flyCam->Position(), {20, 1.7f, 3});
  EXPECT_NEAR(flyCam->EulerAngles().y, 120, 1e-3f);
  EXPECT_EQ(T().Count(engine::kinds::kGuiPress, "label", "模式切换"), 4u);
}

}  // namespace
