#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "UiTestSupport.h"

using engine::Vector3;
using guide::API;
using ui_testing::UiSceneTest;

namespace {

class Abstract : public UiSceneTest {
 protected:
  Abstract() {
    ServeSpot("qingxiushan");
    TapPlane("qingxiushan");
    E().Step();
  }
  void ScrollDown() { Obj("Canvas/Info/Viewbox")->SetLocalPosition({5, 200, 0}); }
};

// The abstract control replaces the panorama by the information panel: the text is fetched and
// shown when it arrives, scrolled to its top.
TEST_F(Abstract, ShowsTheSpotsTextInsteadOfThePanorama) {
  ScrollDown();
  Press("Canvas/Panel/AbstractBtn");
  EXPECT_EQ(Obj("Canvas/Info/Viewbox")->LocalPosition(), Vector3(5, 0, 0));
  EXPECT_TRUE(Logged("play abstarct: " + API::PathURL + "text/qingxiushan.kq"));
  EXPECT_EQ(View(), nullptr);
  EXPECT_FALSE(Shown("Canvas/WebArea/Border"));
  EXPECT_FALSE(Shown("Canvas/MaxWeb"));
  EXPECT_FALSE(Ui().isWebActive);
  EXPECT_TRUE(Ui().isInfoActive);
  EXPECT_FALSE(Shown("Canvas/Info"));
  E().Step();
  EXPECT_TRUE(Logged("content: About qingxiushan"));
  EXPECT_EQ(Obj("Canvas/Info/Viewbox/Abstract")->GetComponent<engine::Text>()->GetText(), "About qingxiushan");
  EXPECT_TRUE(Shown("Canvas/Info"));
}

// While the abstract is shown, and with no spot selected, the control only scrolls to the top.
TEST_F(Abstract, PressedAgainOrWithoutSpotOnlyScrollsToTheTop) {
  Press("Canvas/Panel/AbstractBtn");
  E().Step();
  for (bool selected : {true, false}) {
    SCOPED_TRACE(selected ? "abstract shown" : "no spot");
    if (!selected) {
      Ui().OnBackBtn();
      ASSERT_FALSE(API::SelKey);
    }
    ScrollDown();
    T().Clear();
    Ui().PlayAbstract();
    EXPECT_EQ(Obj("Canvas/Info/Viewbox")->LocalPosition(), Vector3(5, 0, 0));
    EXPECT_EQ(T().Count(engine::kinds::kDownloadStart), 0u);
  }
}

// A text that arrives after the user went on to the panorama is still shown; one that a back
// press overtakes is never shown (its fetch is stopped).
TEST_F(Abstract, LateTextIsShownUnlessBackStoppedIt) {
  Press("Canvas/Panel/AbstractBtn");
  Press("Canvas/Panel/PanoramaBtn");
  EXPECT_FALSE(Ui().isInfoActive);
  E().Step();
  EXPECT_TRUE(Shown("Canvas/Info"));
  EXPECT_TRUE(Ui().isInfoActive);

  Ui().OnBackBtn();
  TapPlane("qingxiushan");
  Downloads().Hold("/text/qingxiushan.kq");
  Press("Canvas/Panel/AbstractBtn");
  E().RunFrames(5);
  Ui().OnBackBtn();
  Downloads().Release();
  E().RunFrames(3);
  EXPECT_FALSE(Shown("Canvas/Info"));
  EXPECT_EQ(std::count(E().Log().Lines().begin(), E().Log().Lines().end(), "content: About qingxiushan"), 1);
}

// While the camera flies, the abstract, model and panorama controls are ignored.
TEST_F(Abstract, ControlsWaitForTheCameraFlight) {
  API::lockCamera = true;
  for (const char* control : {"AbstractBtn", "ModelBtn", "PanoramaBtn"}) {
    SCOPED_TRACE(control);
    T().Clear();
    Press(std::string("Canvas/Panel/") + control);
    EXPECT_NE(View(), nullptr);
    EXPECT_FALSE(Ui().isInfoActive);
    EXPECT_FALSE(Ui().isModelActive);
    EXPECT_EQ(T().Count(engine::kinds::kDownloadStart), 0u);
    EXPECT_EQ(T().Count(engine::kinds::kBroadcast), 0u);
  }
}

class Fireworks : public UiSceneTest {};

// The fireworks control makes the effect 500 above the origin and removes it on the second
// press, with the button's look following; without an effect a switch-off only flips.
TEST_F(Fireworks, SecondPressRemovesTheEffect) {
  Press("Canvas/Panel/FireworksBtn");  // the panel is hidden: the control does not act
  EXPECT_FALSE(guide::UIControl::YanHuaPlayerIS);
  Obj("Canvas/Panel")->SetActive(true);
  Press("Canvas/Panel/FireworksBtn");
  EXPECT_TRUE(guide::UIControl::YanHuaPlayerIS);
  EXPECT_EQ(SpriteOf("Canvas/Panel/FireworksBtn"), "fireworks-on");
  engine::SceneObject* effect = Ui().yanhuaObj.Get();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->Name(), "Fireworks");
  EXPECT_EQ(effect->Parent(), nullptr);
  EXPECT_EQ(effect->LocalPosition(), Vector3(0, 500, 0));
  Press("Canvas/Panel/FireworksBtn");
  EXPECT_EQ(SpriteOf("Canvas/Panel/FireworksBtn"), "fireworks-off");
  E().Step();
  EXPECT_EQ(E().Find("Fireworks"), nullptr);

  Press("Canvas/Panel/FireworksBtn");
  E().DestroyImmediate(Ui().yanhuaObj.Get());
  Press("Canvas/Panel/FireworksBtn");
  EXPECT_FALSE(guide::UIControl::YanHuaPlayerIS);
  EXPECT_EQ(SpriteOf("Canvas/Panel/FireworksBtn"), "fireworks-off");
}

}  // namespace
