#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ar/ImageTarget.h"
#include "platform/ui/Toggle.h"

using engine::Vector2;
using guide::API;
using ui_testing::UiSceneTest;

namespace {

class Back : public UiSceneTest {
 protected:
  std::vector<std::string> Broadcasts() {
    std::vector<std::string> out;
    for (const auto* ev : T().OfKind(engine::kinds::kBroadcast)) out.push_back(ev->Get("message"));
    return out;
  }
  Vector2 ListButtonAt() { return Obj("Canvas/ListButton")->GetComponent<engine::LayoutRect>()->AnchoredPosition(); }
  bool Tracking() {
    for (auto* t : E().FindComponents<engine::ImageTarget>(true)) {
      if (!t->Component::Enabled()) return false;
    }
    return Shown("Canvas/SceneNames");
  }
};

// The first back-key release after the scene loads runs the whole back handling although
// nothing is open, and does not count towards quitting.
TEST_F(Back, FirstBackKeyWithNothingOpenResetsEverything) {
  EXPECT_FALSE(Ui().IsOnTop());
  T().Clear();
  BackKey();
  EXPECT_EQ(Broadcasts(), (std::vector<std::string>{"Camera using compeleted", "Stop Camera Tween", "ClearName",
                                                    "STOP LOADING ASSETS"}));
  EXPECT_FALSE(API::SelKey);
  EXPECT_EQ(ListButtonAt(), Vector2(-135, -135));
  EXPECT_EQ(SpriteOf("Canvas/ListButton"), "list-closed");
  EXPECT_TRUE(Shown("Canvas/ListButton"));
  EXPECT_TRUE(Ui().IsOnTop());
  EXPECT_TRUE(Shown("Canvas/Quit"));
  EXPECT_EQ(Ui().count, 0);
  EXPECT_FALSE(E().QuitRequested());
}

// While a model is on its way neither the back key nor the back control changes anything;
// once it has arrived, back destroys it and returns to the AR view with tracking on.
TEST_F(Back, WaitsWhileAModelLoadsThenLeavesTheModelView) {
  ServeSpot("qingxiushan");
  TapPlane("qingxiushan");
  Downloads().Hold("/mould/qingxiushan.kq");
  Press("Canvas/Panel/ModelBtn");
  E().Step();
  T().Clear();
  BackKey();
  Press("Canvas/CloseModel");
  EXPECT_EQ(T().Count(engine::kinds::kBroadcast), 0u);
  EXPECT_EQ(API::SelKey, "qingxiushan");
  EXPECT_FALSE(Tracking());

  Downloads().Release();
  E().Step();
  engine::ObjectRef model = API::SelObj;
  ASSERT_TRUE(model);
  Press("Canvas/CloseModel");
  EXPECT_FALSE(model);  // destroyed at once
  EXPECT_FALSE(API::SelTrackableTF);
  EXPECT_FALSE(API::isModelview);
  EXPECT_FALSE(API::isSingleView);
  EXPECT_TRUE(Tracking());
  EXPECT_FALSE(Shown("Canvas/Panel"));
  EXPECT_FALSE(Shown("Canvas/Picture"));
  EXPECT_EQ(Obj("Canvas/Name")->GetComponent<engine::Text>()->GetText(), "");
}

// Opening the list leaves the top level with tracking off and the agreement hidden; closing it
// with no entry chosen returns to the top level.
TEST_F(Back, ListOpenedAndClosedWithNoEntryReturnsToTheTop) {
  E().Step();  // the consent is settled: the agreement button shows
  ASSERT_TRUE(Shown("Canvas/Agreement"));
  Press("Canvas/ListButton");
  EXPECT_TRUE(Shown("Canvas/List"));
  EXPECT_EQ(ListButtonAt(), Vector2(-635, -135));
  EXPECT_EQ(SpriteOf("Canvas/ListButton"), "list-open");
  EXPECT_FALSE(Ui().IsOnTop());
  EXPECT_TRUE(Shown("Canvas/Back"));
  EXPECT_TRUE(API::isInShowScrollViewMode);
  EXPECT_FALSE(Shown("Canvas/Agreement"));
  EXPECT_FALSE(Tracking());
  Press("Canvas/ListButton");
  EXPECT_FALSE(Shown("Canvas/List"));
  EXPECT_EQ(ListButtonAt(), Vector2(-135, -135));
  EXPECT_TRUE(Ui().IsOnTop());
  EXPECT_FALSE(Shown("Canvas/Back"));
  EXPECT_FALSE(API::isInShowScrollViewMode);
  EXPECT_TRUE(Shown("Canvas/Agreement"));
  EXPECT_TRUE(Tracking());
}

// Back in the list switches the open entry off (also in a group that keeps one entry on),
// closes the list and its panorama, and leaves the camera alone; the top level has its own
// controls again: the back button hidden, the agreement shown.
TEST_F(Back, InTheListClosesTheEntryAndTheList) {
  E().Step();  // the consent is settled: the agreement button shows
  for (bool allowSwitchOff : {true, false}) {
    SCOPED_TRACE(allowSwitchOff ? "group allows all off" : "group keeps one on");
    Obj("Canvas/List/Content")->GetComponent<engine::ToggleGroup>()->allowSwitchOff = allowSwitchOff;
    Press("Canvas/ListButton");
    Click("Canvas/List/Content/longhushan");
    ASSERT_NE(View(), nullptr);
    T().Clear();
    Press("Canvas/Back");
    EXPECT_FALSE(Obj("Canvas/List/Content/longhushan")->GetComponent<engine::Toggle>()->IsOn());
    EXPECT_FALSE(Ui().currentToggle);
    EXPECT_EQ(View(), nullptr);
    EXPECT_FALSE(Shown("Canvas/List"));
    EXPECT_FALSE(Ui().isShowScrollView);
    EXPECT_EQ(Broadcasts(), (std::vector<std::string>{"ClearName", "STOP LOADING ASSETS"}));
    EXPECT_TRUE(Ui().IsOnTop());
    EXPECT_TRUE(Tracking());
    EXPECT_FALSE(Shown("Canvas/Back"));
    EXPECT_TRUE(Shown("Canvas/Agreement"));
    EXPECT_FALSE(API::isInShowScrollViewMode);
  }
  // The list closed over an open entry keeps the list mode until back, which ends it too.
  Press("Canvas/ListButton");
  Click("Canvas/List/Content/longhushan");
  Press("Canvas/ListButton");
  E().Step();
  ASSERT_TRUE(Shown("Canvas/Back"));
  Press("Canvas/Back");
  EXPECT_FALSE(Shown("Canvas/Back"));
  EXPECT_TRUE(Shown("Canvas/Agreement"));
  EXPECT_TRUE(Ui().IsOnTop());
}

class Quit : public UiSceneTest {
 protected:
  Quit() { BackKey(); }  // to the top level
};

struct QuitCase {
  std::vector<int> releasesAt;  // hundredths of a second after the first release
  size_t quitsAt;               // index of the release that quits
};

void PrintTo(const QuitCase& c, std::ostream* os) {
  for (int t : c.releasesAt) *os << t << " ";
  *os << "quits at release " << c.quitsAt;
}

class QuitWindow : public Quit, public ::testing::WithParamInterface<QuitCase> {};

// On the top level two back-key releases less than 1.5 seconds apart quit; every release
// counts for 1.5 seconds of its own.
TEST_P(QuitWindow, TwoBackKeyReleasesWithinTheWindowQuit) {
  ASSERT_TRUE(Ui().IsOnTop());
  const QuitCase& c = GetParam();
  int now = 0;
  for (size_t i = 0; i < c.releasesAt.size(); ++i) {
    E().RunFrames(c.releasesAt[i] - now - (i == 0 ? 0 : 1));  // BackKey runs the release's frame
    now = c.releasesAt[i];
    BackKey();
    EXPECT_EQ(E().QuitRequested(), i >= c.quitsAt) << "release " << i;
  }
  EXPECT_FALSE(Logged("quit"));
}

// Named after the release times in hundredths of a second: "At0_140".
std::string ReleaseTimes(const ::testing::TestParamInfo<QuitCase>& info) {
  std::string name = "At";
  for (size_t i = 0; i < info.param.releasesAt.size(); ++i)
    name += (i ? "_" : "") + std::to_string(info.param.releasesAt[i]);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Releases, QuitWindow,
                         ::testing::Values(QuitCase{{0, 140}, 1}, QuitCase{{0, 160, 200}, 2}, QuitCase{{0, 10, 20}, 1}),
                         ReleaseTimes);

// The quit control quits at once and says so.
TEST_F(Quit, QuitControlQuitsAtOnce) {
  Press("Canvas/Quit");
  EXPECT_TRUE(E().QuitRequested());
  EXPECT_TRUE(Logged("quit"));
  EXPECT_EQ(T().Count(engine::kinds::kAppQuit), 1u);
}

}  // namespace
