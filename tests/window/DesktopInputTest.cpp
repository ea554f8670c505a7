// The desktop's mouse, wheel, touch and keys reach the app as a phone's fingers and back key.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/input/Input.h"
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
  // The embedded web view's frame of the AR scene: screen (310, 200, 1300 x 720).
  const engine::WindowRect r = m.ToWindow(engine::Rect{310, 200, 1300, 720});
  EXPECT_EQ(r.x, 206);
  EXPECT_EQ(r.y, 106);
  EXPECT_EQ(r.x + r.width, 1074);
  EXPECT_EQ(r.y + r.height, 587);
  // A tall window keeps the screen 1080 high and narrows it.
  EXPECT_EQ(ScreenMapping::ForWindow(540, 960).screenWidth, 608);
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
  std::vector<const engine::TraceEvent*> Events(const std::string& kind) const {
    std::vector<const engine::TraceEvent*> out;
    for (const auto& e : engine_->GetTrace().Events()) {
      if (e.kind == kind) out.push_back(&e);
    }
    return out;
  }
  DesktopInput input;
};

TEST_F(DesktopInputTest, AClickIsATapAtTheScreenPointEvenWhenPressAndReleaseShareAFrame) {
  input.ButtonDown(1, 640, 360);
  input.ButtonUp(1, 640, 360);
  Frames(3);
  const auto taps = Events("gesture.tap");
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
       "gesture.drag"},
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
       "gesture.pinch"},
      {"ctrl + wheel",
       [](DesktopInput& in, auto frames) {
         in.Wheel(1, 640, 360, true);
         frames(1);
         in.Wheel(1, 640, 360, true);
       },
       "gesture.pinch"},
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
  EXPECT_TRUE(Events("gesture.tap").empty());
}

TEST_F(DesktopInputTest, TouchSequencesAreFingersAndTheBackKeyIsTheDevicesKey) {
  input.TouchBegin(7, 100, 100);
  input.TouchBegin(9, 300, 300);
  Frames(1);
  const auto& touches = E().Get<engine::Input>()->Touches();
  ASSERT_EQ(touches.size(), 2u);
  EXPECT_EQ(touches[0].fingerId, 0);
  EXPECT_EQ(touches[1].fingerId, 1);
  input.TouchEnd(7);
  input.TouchEnd(9);
  input.BackKey(true);
  input.BackKey(false);
  Frames(1);
  EXPECT_TRUE(E().Get<engine::Input>()->BackKeyDown());
  Frames(1);
  EXPECT_TRUE(E().Get<engine::Input>()->BackKeyUp()) << "the release waits for a frame of its own";
}

}  // namespace
