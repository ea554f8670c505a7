#include <gtest/gtest.h>

#include <string>

#include "UiTestSupport.h"
#include "platform/ar/ImageTarget.h"
#include "platform/input/Input.h"
#include "platform/ui/LayoutRect.h"

using engine::Vector3;
using guide::API;
using ui_testing::UiSceneTest;

namespace {

class SelectSpot : public UiSceneTest {
 protected:
  std::vector<std::string> Broadcasts() {
    std::vector<std::string> out;
    for (const auto* ev : T().OfKind(engine::kinds::kBroadcast)) out.push_back(ev->Get("message"));
    return out;
  }
  bool TargetsTracked() {
    bool all = true;
    for (auto* t : E().FindComponents<engine::ImageTarget>(true)) all = all && t->Component::Enabled();
    return all;
  }
};

// A tap on a plane and OnTapTitle with an object named by the key select the same way: the
// key and the target are stored, the panorama opens, the picture is asked for and shown, the
// narration check is broadcast and the single view shows with tracking off.
TEST_F(SelectSpot, PlaneTapOrTitleSelectsTheSpot) {
  struct Case {
    const char* how;
    const char* key;
    const char* page;
  } cases[] = {
      {"plane", "qingxiushan", "qingxiushan/tour.html"},
      {"title", "minshengmatou", "bailixiumeiyongjiang/tour.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ServeSpot(c.key);
    T().Clear();
    if (std::string(c.how) == "plane") {
      TapPlane(c.key);
      EXPECT_TRUE(Logged(std::string("gesture: ") + c.key + "_plane"));
      EXPECT_TRUE(Logged(std::string("ImageTarget/") + c.key));
      EXPECT_EQ(T().Count(engine::kinds::kAudioPlay, "source", "Click"), 1u);
    } else {
      engine::SceneObject* title = E().CreateObject(c.key);
      Gestures().OnTapTitle(title);
      EXPECT_EQ(T().Count(engine::kinds::kAudioPlay), 0u);
    }
    EXPECT_EQ(API::SelKey, c.key);
    EXPECT_EQ(API::SelTrackableTF.Get(), Obj(std::string("ImageTarget/") + c.key));
    EXPECT_TRUE(API::OnTap);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(View()->Url(), API::WebURL + c.page);
    EXPECT_EQ(T().Last(engine::kinds::kDownloadStart)->Get("url"), API::PathURL + "image/" + c.key + "_image.kq");
    EXPECT_EQ(Broadcasts(), std::vector<std::string>{"CheckIsPlayAudioInfo"});
    EXPECT_TRUE(API::isSingleView);
    EXPECT_TRUE(Shown("Canvas/Panel"));
    EXPECT_TRUE(Shown("Canvas/CloseModel"));
    EXPECT_FALSE(Shown("Canvas/SceneNames"));
    EXPECT_FALSE(TargetsTracked());

    E().Step();  // the picture arrives
    EXPECT_TRUE(Shown("Canvas/Picture"));
    EXPECT_EQ(SpriteOf("Canvas/Picture"), std::string(c.key) + "_image");
    EXPECT_EQ(Obj("Canvas/Picture")->GetComponent<engine::LayoutRect>()->Size(), engine::Vector2(40, 30));
    EXPECT_EQ(Obj("Canvas/Picture")->LocalScale(), Vector3(0.9f, 0.8f, 1));

    Ui().OnBackBtn();
    EXPECT_FALSE(API::SelKey);
    EXPECT_TRUE(TargetsTracked());
  }
}

// The key is the part of the plane's name before the first "_plane"; a name without it selects
// nothing but still logs and opens the tap window; a key with no target leaves the target none.
TEST_F(SelectSpot, KeyIsTheNameBeforeTheFirstPlane) {
  struct Case {
    const char* name;
    bool selects;
    const char* key;
  } cases[] = {
      {"qingxiushan_plane", true, "qingxiushan"},
      {"a_plane_plane", true, "a"},
      {"Title", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    API::ResetState();
    engine::TapGesture tap;
    tap.selection = E().CreateObject(c.name);
    Gestures().OnTap(tap);
    EXPECT_TRUE(Logged(std::string("gesture: ") + c.name));
    EXPECT_TRUE(API::OnTap);
    EXPECT_EQ(API::SelKey.has_value(), c.selects);
    if (!c.selects) continue;
    EXPECT_EQ(*API::SelKey, c.key);
    const bool hasTarget = std::string(c.key) == "qingxiushan";
    EXPECT_EQ(static_cast<bool>(API::SelTrackableTF), hasTarget);
    Ui().OnBackBtn();
  }
}

// A tap on nothing plays the click and puts the camera back to normal focus; nothing else.
TEST_F(SelectSpot, TapOnNothingOnlyClicksAndRefocuses) {
  T().Clear();
  Gestures().OnTap(engine::TapGesture{});
  EXPECT_EQ(T().Count(engine::kinds::kAudioPlay, "source", "Click"), 1u);
  EXPECT_EQ(T().Last(engine::kinds::kCameraFocus)->Get("mode"), "Normal");
  EXPECT_FALSE(API::SelKey);
  EXPECT_FALSE(API::OnTap);
  EXPECT_EQ(T().Count(engine::kinds::kBroadcast), 0u);
}

// A tap on a control of the UI is the control's, whatever lies behind it: a tap on a list
// entry over a plane selects no spot.
TEST_F(SelectSpot, ATapOnTheUiSelectsNothingBehindIt) {
  ServeSpot("qingxiushan");
  Obj("Canvas/List")->SetActive(true);
  const engine::Rect entry = Obj("Canvas/List/Content/qingxiushan")->GetComponent<engine::LayoutRect>()->ScreenRect();
  E().Get<engine::Input>()->MovePointer({entry.x + entry.width / 2, entry.y + entry.height / 2});
  E().Step();
  T().Clear();
  TapPlane("qingxiushan");
  EXPECT_EQ(T().Count(engine::kinds::kAudioPlay, "source", "Click"), 1u);
  EXPECT_FALSE(API::SelKey);
  EXPECT_EQ(View(), nullptr);
  EXPECT_EQ(T().Count(engine::kinds::kDownloadStart), 0u);
}

// Taps on objects 0.6 seconds apart keep the tap window open until one second after the last;
// OnTapTitle restarts it the same way.
TEST_F(SelectSpot, TapWindowStaysOpenUntilASecondAfterTheLastTap) {
  engine::TapGesture tap;
  tap.selection = E().CreateObject("Title");
  Gestures().OnTap(tap);
  E().RunFrames(60);
  Gestures().OnTapTitle(Obj("ImageTarget/qingxiushan"));
  E().RunFrames(40);  // one second after the first tap
  EXPECT_TRUE(API::OnTap);
  E().RunFrames(59);
  EXPECT_TRUE(API::OnTap);
  E().Step();  // one second after the second
  EXPECT_FALSE(API::OnTap);
}

// One second after start the catalogue is filled and the object tracker is known, also when
// taps came meanwhile; before that, switching tracking skips the tracker.
TEST_F(SelectSpot, SetUpRunsOneSecondAfterStartWhateverTapsCame) {
  EXPECT_TRUE(API::Model_NameDic.Empty());
  EXPECT_FALSE(Gestures().tracker);
  T().Clear();
  Gestures().SetTrackable(false);
  EXPECT_EQ(T().Count(engine::kinds::kTrackerObjectTracker), 0u);
  Gestures().SetTrackable(true);
  engine::TapGesture tap;
  tap.selection = E().CreateObject("Title");
  E().RunFrames(50);
  Gestures().OnTap(tap);
  E().RunFrames(49);  // t = 1.00; the set-up began at 0.01
  EXPECT_TRUE(API::Model_NameDic.Empty());
  E().Step();
  EXPECT_EQ(API::Model_NameDic.Size(), 43u);
  EXPECT_EQ(*API::Model_NameDic.Find("qingxiushan"), "南宁青秀山旅游风景区");
  ASSERT_TRUE(Gestures().tracker);
  Gestures().SetTrackable(false);
  EXPECT_FALSE(Gestures().tracker.Get()->IsActive());
  EXPECT_EQ(T().Last(engine::kinds::kTrackerObjectTracker)->Get("active"), "false");
}

// Two pictures are shown narrower than all others.
TEST_F(SelectSpot, PictureScaleDependsOnTheSpot) {
  struct Case {
    const char* sprite;
    Vector3 scale;
  } cases[] = {
      {"yuanlinbolanhui_image", {0.85f, 0.65f, 1}},
      {"xiangyanghongzhuangyuan_image", {0.85f, 0.65f, 1}},
      {"qingxiushan_image", {0.9f, 0.8f, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sprite);
    Gestures().OnCreateImage(engine::MakeSprite(c.sprite, 300, 200));
    EXPECT_EQ(Obj("Canvas/Picture")->LocalScale(), c.scale);
    EXPECT_EQ(SpriteOf("Canvas/Picture"), c.sprite);
  }
}

}  // namespace
