#include <gtest/gtest.h>

#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

using engine::Input;
using engine::TouchPhase;
using engine::Vector2;
using testing_support::EngineTest;

namespace {

class InputFeed : public EngineTest {
 protected:
  Input& In() { return *E().Get<Input>(); }
};

// Pointer motion is the travel since the last frame, in pixels and in motion units; a finger
// landing somewhere else moves the pointer there without counting the jump as motion.
TEST_F(InputFeed, PointerMotionAndLandingFingers) {
  In().MovePointer({100, 100});
  E().Step();
  In().MovePointer({130, 80});
  E().Step();
  EXPECT_EQ(In().PointerDelta(), Vector2(30, -20));
  EXPECT_EQ(In().PointerMotion(), Vector2(3, -2));
  E().Step();
  EXPECT_EQ(In().PointerDelta(), Vector2(0, 0));

  In().TouchDown(0, {900, 500});
  E().Step();
  EXPECT_EQ(In().PointerPosition(), Vector2(900, 500));
  EXPECT_EQ(In().PointerDelta(), Vector2(0, 0));
  EXPECT_TRUE(In().GetButtonDown(0));
  In().TouchMove(0, {905, 510});
  E().Step();
  EXPECT_EQ(In().PointerDelta(), Vector2(5, 10));
  EXPECT_TRUE(In().GetButton(0));
  ASSERT_EQ(In().Touches().size(), 1u);
  EXPECT_EQ(In().Touches()[0].phase, TouchPhase::Moved);
  EXPECT_EQ(In().Touches()[0].deltaPosition, Vector2(5, 10));
}

// Buttons and the back key: a press and a release within one frame are both seen, and the
// button is not held after it; events apply at the start of the next frame.
TEST_F(InputFeed, PressesAndReleasesOfOneFrameAreBothSeen) {
  In().PressButton(2);
  In().ReleaseButton(2);
  In().PressButton(1);
  In().PressBackKey();
  In().Scroll(0.5f);
  In().Scroll(0.25f);
  EXPECT_FALSE(In().GetButtonDown(1));
  E().Step();
  EXPECT_TRUE(In().GetButtonDown(2) && In().GetButtonUp(2));
  EXPECT_FALSE(In().GetButton(2));
  EXPECT_TRUE(In().GetButtonDown(1) && In().GetButton(1));
  EXPECT_TRUE(In().BackKeyDown() && In().BackKeyHeld());
  EXPECT_FLOAT_EQ(In().ScrollDelta(), 0.75f);
  In().ReleaseBackKey();
  E().Step();
  EXPECT_FALSE(In().GetButtonDown(1));
  EXPECT_TRUE(In().GetButton(1));
  EXPECT_TRUE(In().BackKeyUp() && !In().BackKeyHeld());
  EXPECT_EQ(In().ScrollDelta(), 0);
  EXPECT_FALSE(In().GetButton(7));
}

}  // namespace
