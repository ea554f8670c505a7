// The desktop's mouse, wheel, touch and keys reach the app as a phone's fingers and back key.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/UIEventSystem.h"
#include "platform/ui/UIImage.h"
#include "platform/window/DesktopInput.h"
#include "platform/window/ScreenMapping.h"
#include "support/TestSupport.h"

namespace {

using engine::DesktopInput;
using engine::ScreenMapping;

TEST(ScreenMapping, WindowPixelsAndTheAppsScreenMeetAtTheCornersAndScale) {
  // A 1280x720 window shows a 1920x1080 screen: 1.5 screen pixels per window pixel, y flipped.
  const ScreenMapping m = ScreenMapping::ForWindow(1280, 720);
  EXPECT_EQ(m.screenWidth, 1920);
  EXPECT_EQ(m.screenHeight, 1080);
  EXPECT_FLOAT_EQ(m.ToScreen(0, 0).y, 1080);
  EXPECT_FLOAT_EQ(m.ToScreen(640, 360).x, 960);
  EXPECT_FLOAT_EQ(m.ToScreen(1280, 720).y, 0);
  // The embedded web view's frame of the AR scene: screen (310, 180, 1300 x 720).
  const engine::WindowRect r = m.ToWindow(engine::Rect{310, 180, 1300, 720});
  EXPECT_EQ(r.x, 206);
  EXPECT_EQ(r.y, 120);
  EXPECT_EQ(r.x + r.width, 1074);
  EXPECT_EQ(r.y + r.height, 600);
  // Any other shape holds the 1920 x 1080 reference whole: a window wider than 16:9 widens the
  // screen, a narrower one (4:3, a tall window) makes it taller.
  const struct {
    int w, h, screenW, screenH;
  } shapes[] = {{1920, 1080, 1920, 1080}, {2560, 1080, 2560, 1080}, {1024, 768, 1920, 1440},
                {700, 900, 1920, 2469},   {540, 960, 1920, 3413},   {1, 1, 1920, 1920}};
  for (const auto& s : shapes) {
    const ScreenMapping t = ScreenMapping::ForWindow(s.w, s.h);
    EXPECT_EQ(t.screenWidth, s.screenW) << s.w << "x" << s.h;
    EXPECT_EQ(t.screenHeight, s.screenH) << s.w << "x" << s.h;
  }
}

class DesktopInputTest : public testing_support::EngineTest {
 protected:
  DesktopInputTest() : input(E()) { input.SetMapping(ScreenMapping::ForWindow(1280, 720)); }
  // Runs frames, handing the input over before each, as the shell does.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      input.BeginFrame();
      E().Step();
    }
  }
  // Returns pointers to the trace's entries, not copies, in trace order. The tests ask again after
  // running more frames instead of keeping an earlier result.
  std::vector<const engine::TraceEvent*> Events(const std::string& kind) const {
    std::vector<const engine::TraceEvent*> out;
    for (const auto& e : engine_->GetTrace().Events()) {
      if (e.kind == kind) out.push_back(&e);
    }
    return out;
  }
  // Built from E(), so it belongs in the derived fixture: constructed after the base and destroyed
  // before it.
  DesktopInput input;
};

TEST_F(DesktopInputTest, AClickIsATapAtTheScreenPointEvenWhenPressAndReleaseShareAFrame) {
  input.ButtonDown(1, 640, 360);
  input.ButtonUp(1, 640, 360);
  Frames(3);
  const auto taps = Events(engine::kinds::kGestureTap);
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0]->Get("x"), "960");
  EXPECT_EQ(taps[0]->Get("y"), "540");
}

TEST_F(DesktopInputTest, FingerGesturesFromTheMouseAndWheel) {
  struct Case {
    const char* name;
    std::function<void(DesktopInput&, std::function<void(int)>)> act;
    const char* gesture;
  } cases[] = {
      {"left drag",
       [](DesktopInput& in, auto frames) {
         in.ButtonDown(1, 100, 100);
         frames(1);
         for (int x = 110; x <= 200; x += 10) {
           in.Motion(x, 100);
           frames(1);
         }
         in.ButtonUp(1, 200, 100);
       },
       engine::kinds::kGestureDrag},
      {"right drag towards the middle",
       [](DesktopInput& in, auto frames) {
         in.ButtonDown(3, 100, 100);
         frames(1);
         for (int x = 120; x <= 300; x += 20) {
           in.Motion(x, 100);
           frames(1);
         }
         in.ButtonUp(3, 300, 100);
       },
       engine::kinds::kGesturePinch},
      {"ctrl + wheel",
       [](DesktopInput& in, auto frames) {
         in.Wheel(1, 640, 360, true);
         frames(1);
         in.Wheel(1, 640, 360, true);
       },
       engine::kinds::kGesturePinch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Events(c.gesture).size();
    c.act(input, [this](int n) { Frames(n); });
    Frames(40);
    const auto after = Events(c.gesture);
    ASSERT_EQ(after.size(), before + 2) << "a start and an end";
    EXPECT_EQ(after[before]->Get("phase"), "Started");
    EXPECT_EQ(after[before + 1]->Get("phase"), "Ended");
    EXPECT_TRUE(E().Get<engine::Input>()->Touches().empty()) << "every finger lifted";
  }
  EXPECT_TRUE(Events(engine::kinds::kGestureTap).empty());
}

TEST_F(DesktopInputTest, TouchSequencesAreFingersAndTheBackKeyIsTheDevicesKey) {
  input.TouchBegin(7, 100, 100);
  input.TouchBegin(9, 300, 300);
  Frames(1);
  const auto& touches = E().Get<engine::Input>()->Touches();
  ASSERT_EQ(touches.size(), 2u);
  // The window system's ids 7 and 9 become finger ids 0 and 1, in order of arrival.
  EXPECT_EQ(touches[0].fingerId, 0);
  EXPECT_EQ(touches[1].fingerId, 1);
  input.TouchEnd(7);
  input.TouchEnd(9);
  input.BackKey(true);
  // Press and release are both queued before the next frame, yet the app must see the press in
  // that frame and the release in the one after.
  input.BackKey(false);
  Frames(1);
  EXPECT_TRUE(E().Get<engine::Input>()->BackKeyDown());
  Frames(1);
  EXPECT_TRUE(E().Get<engine::Input>()->BackKeyUp()) << "the release waits for a frame of its own";
}

// The wheel over the spot list scrolls it as a drag does (a notch towards the user shows what
// lies further down); over anything else it scrolls no list.
TEST_F(DesktopInputTest, TheWheelScrollsTheListUnderThePointer) {
  E().CreateObject("EventSystem")->AddComponent<engine::UIEventSystem>();
  engine::SceneObject* canvas = E().CreateObject("Canvas");
  canvas->AddComponent<engine::Canvas>();
  engine::SceneObject* list = E().CreateObject("List", canvas);
  auto* viewport = list->AddComponent<engine::LayoutRect>();
  viewport->sizeDelta = {400, 600};
  viewport->SetAnchoredPosition({600, 0});  // screen x 1360..1760, y 240..840
  list->AddComponent<engine::UIImage>();
  auto* scroll = list->AddComponent<engine::ScrollView>();
  auto* content = E().CreateObject("Content", list)->AddComponent<engine::LayoutRect>();
  content->anchorMin = content->anchorMax = content->pivot = {0.5f, 1};
  content->sizeDelta = {400, 1500};
  content->SetAnchoredPosition({0, 0});
  scroll->content = content;
  Frames(1);
  ASSERT_FLOAT_EQ(scroll->NormalizedPosition().y, 1);

  input.Wheel(-1, 1040, 360, false);  // window (1040, 360) is screen (1560, 540): over the list
  input.Wheel(-1, 1040, 360, false);
  Frames(3);
  const float down = scroll->NormalizedPosition().y;
  EXPECT_LT(down, 1) << "scrolled towards the end";
  input.Wheel(1, 1040, 360, false);
  Frames(3);
  EXPECT_GT(scroll->NormalizedPosition().y, down) << "and back towards the start";
  const float there = scroll->NormalizedPosition().y;
  input.Wheel(-1, 200, 360, false);  // beside the list
  Frames(3);
  EXPECT_FLOAT_EQ(scroll->NormalizedPosition().y, there);
}

}  // namespace
