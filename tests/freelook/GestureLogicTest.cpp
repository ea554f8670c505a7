/*
 * Drives GestureLogic and compares the exact lines it logs. One test feeds touches to the
 * simulated input frame by frame, so that the recogniser makes the gestures; the other calls the
 * handlers directly with hand-made gestures. Both count the log lines beforehand, so lines written
 * earlier do not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freelook/GestureLogic.h"
#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

using engine::Input;
using guide::GestureLogic;
using testing_support::EngineTest;

namespace {

class GestureLogicTest : public EngineTest {
 protected:
  GestureLogicTest() { logic = E().CreateObject("Gestures")->AddComponent<GestureLogic>(); }
  Input& In() { return *E().Get<Input>(); }
  // The log lines written while `feed` runs as one frame.
  template <class Feed>
  std::vector<std::string> Frame(Feed&& feed) {
    const size_t before = E().Log().Lines().size();
    feed(In());
    E().Step();
    const auto& lines = E().Log().Lines();
    return {lines.begin() + static_cast<long>(before), lines.end()};
  }
  using Lines = std::vector<std::string>;
  GestureLogic* logic;
};

// Taps, drags, pinches and swipes from the recogniser are logged as they come.
TEST_F(GestureLogicTest, LogsEveryGesture) {
  Frame([](Input& in) { in.TouchDown(0, {100, 100}); });
  EXPECT_EQ(Frame([](Input& in) { in.TouchUp(0); }), (Lines{"on tap"}));

  Frame([](Input& in) { in.TouchDown(0, {100, 100}); });
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(0, {150, 100}); }), (Lines{"drag start"}));
  EXPECT_TRUE(logic->isDragging);
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(0, {300, 100}); }), (Lines{"dragging"}));
  // The press at x = 100 and the release at x = 300 lie three frames of 0.01 s apart: 200 / 0.03
  // gives 6666.667.
  EXPECT_EQ(Frame([](Input& in) { in.TouchUp(0); }), (Lines{"drag end", "Right  6666.667"}));
  EXPECT_FALSE(logic->isDragging);

  // Both fingers go down in one frame, 100 pixels apart; the moves then widen the gap to 150 and
  // 160.
  Frame([](Input& in) {
    in.TouchDown(0, {100, 100});
    in.TouchDown(1, {200, 100});
  });
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(1, {250, 100}); }), (Lines{"Started"}));
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(1, {260, 100}); }), (Lines{"Updated"}));
  EXPECT_EQ(Frame([](Input& in) { in.TouchUp(1); }), (Lines{"Ended"}));
}

// While a drag runs, taps and pinches are not logged; swipes are.
TEST_F(GestureLogicTest, TapsAndPinchesWaitForTheDragToEnd) {
  engine::DragGesture drag;
  drag.phase = engine::GesturePhase::Started;
  logic->OnDrag(drag);
  // Counted after the drag has started, so the drag's own line is left out and the swipe's is the
  // one new line expected.
  const size_t before = E().Log().Lines().size();
  logic->OnTap({});
  logic->OnPinch({});
  engine::SwipeGesture swipe;
  swipe.direction = engine::SwipeDirection::Down;
  swipe.velocity = 812.5f;
  logic->OnSwipe(swipe);
  ASSERT_EQ(E().Log().Lines().size(), before + 1);
  EXPECT_EQ(E().Log().Lines().back(), "Down  812.5");
}

}  // namespace
