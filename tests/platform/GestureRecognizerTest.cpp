#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/input/GestureRecognizer.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "support/TestSupport.h"

using engine::DragGesture;
using engine::FingerEvent;
using engine::GestureRecognizer;
using engine::Input;
using engine::PinchGesture;
using engine::SwipeGesture;
using engine::TapGesture;
using engine::Vector2;
using testing_support::EngineTest;

namespace {

std::string Name(const engine::ObjectRef& r) { return r ? r->Name() : "none"; }
std::string Fmt(Vector2 v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%g,%g)", v.x, v.y);
  return buf;
}

// Writes every gesture it hears as one line.
class GestureLog : public engine::Component, public engine::GestureListener {
 public:
  std::vector<std::string> lines;

  void OnTap(const TapGesture& g) override { lines.push_back("tap " + Name(g.selection) + " " + Fmt(g.position)); }
  void OnDrag(const DragGesture& g) override {
    lines.push_back("drag " + std::string(engine::PhaseName(g.phase)) + " f" + std::to_string(g.fingers[0].index) +
                    " " + Fmt(g.deltaMove) + " " + Name(g.selection));
  }
  void OnPinch(const PinchGesture& g) override {
    lines.push_back("pinch " + std::string(engine::PhaseName(g.phase)) + " gap " + Fmt({g.gap, g.delta}));
  }
  void OnSwipe(const SwipeGesture& g) override {
    lines.push_back("swipe " + std::string(engine::DirectionName(g.direction)) + " " + Fmt({g.velocity, 0}));
  }
  void OnFingerDown(const FingerEvent& e) override {
    lines.push_back("down f" + std::to_string(e.index) + " " + Name(e.selection));
  }
  void OnFingerUp(const FingerEvent& e) override { lines.push_back("up f" + std::to_string(e.index)); }

 protected:
  void OnCreate() override { GetEngine().Get<GestureRecognizer>()->Listen(*this); }
};

// A main camera at the origin looking along +z at a 2-unit box 10 units ahead: the box covers
// the screen centre (960, 540) by about 100 pixels each way.
class Gestures : public EngineTest {
 protected:
  Gestures() {
    auto* cam = E().CreateObject("Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<engine::Camera>();
    auto* target = E().CreateObject("target");
    target->SetPosition({0, 0, 10});
    target->AddComponent<engine::BoxCollider>()->size = {2, 2, 2};
    log = E().CreateObject("listener")->AddComponent<GestureLog>();
  }
  Input& In() { return *E().Get<Input>(); }
  // Feeds one frame's events and runs the frame; returns what was heard in it.
  template <class Feed>
  std::vector<std::string> Frame(Feed&& feed) {
    feed(In());
    log->lines.clear();
    E().Step();
    return log->lines;
  }
  std::vector<std::string> Frames(int n) {
    std::vector<std::string> all;
    for (int i = 0; i < n; ++i) {
      for (auto& l : Frame([](Input&) {})) all.push_back(l);
    }
    return all;
  }
  using Lines = std::vector<std::string>;
  static constexpr Vector2 kCentre{960, 540};
  GestureLog* log;
};

// A short, still press on the box is a tap that selects it; the finger events come around it.
TEST_F(Gestures, TapSelectsTheObjectUnderTheFinger) {
  EXPECT_EQ(Frame([](Input& in) { in.TouchDown(0, kCentre); }), (Lines{"down f0 target"}));
  Frames(9);
  EXPECT_EQ(Frame([](Input& in) { in.TouchUp(0); }), (Lines{"tap target (960,540)", "up f0"}));
  EXPECT_EQ(T().Last(engine::kinds::kGestureTap)->Get("selection"), "target");
  // Off the box: a tap with no selection.
  Frame([](Input& in) { in.TouchDown(3, {100, 100}); });
  EXPECT_EQ(Frame([](Input& in) { in.TouchUp(3); }), (Lines{"tap none (100,100)", "up f3"}));
}

// What still counts as a tap: up to 10 pixels of travel, up to 0.5 seconds, and no other
// finger during the press.
TEST_F(Gestures, TapLimits) {
  struct Case {
    const char* name;
    float travel;
    int frames;  // the finger lifts this many frames of 0.01 s after it came down
    bool otherFinger;
    bool tap;
  } cases[] = {
      {"still", 0, 10, false, true},        {"10 px", 10, 10, false, true},  {"11 px", 11, 10, false, false},
      {"0.5 s", 0, 50, false, true},        {"0.51 s", 0, 51, false, false}, {"second finger", 0, 10, true, false},
      {"same frame up", 0, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines heard;
    auto add = [&](const Lines& ls) { heard.insert(heard.end(), ls.begin(), ls.end()); };
    if (c.frames == 0) {
      add(Frame([](Input& in) {
        in.TouchDown(0, {300, 300});
        in.TouchUp(0);
      }));
    } else {
      add(Frame([](Input& in) { in.TouchDown(0, {300, 300}); }));
      if (c.otherFinger) add(Frame([](Input& in) { in.TouchDown(1, {600, 300}); }));
      if (c.otherFinger) add(Frame([](Input& in) { in.TouchUp(1); }));
      const float travel = c.travel;
      add(Frame([&](Input& in) { in.TouchMove(0, {300 + travel, 300}); }));
      for (int i = c.otherFinger ? 4 : 2; i < c.frames; ++i) add(Frames(1));
      add(Frame([](Input& in) { in.TouchUp(0); }));
    }
    bool tapped = false;
    for (const auto& l : heard) tapped = tapped || l.rfind("tap", 0) == 0;
    EXPECT_EQ(tapped, c.tap);
    Frames(1);
  }
}

// A drag starts once its finger is more than 10 pixels from where it came down, reports the
// motion since its previous report in every frame it moves, keeps the selection of its start
// point, and ends when the finger lifts.
TEST_F(Gestures, DragPhasesAndMotion) {
  Frame([](Input& in) { in.TouchDown(2, {960, 540}); });
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(2, {966, 540}); }), Lines{});
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(2, {972, 540}); }), (Lines{"drag Started f2 (12,0) target"}));
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(2, {975, 543.5f}); }), (Lines{"drag Updated f2 (3,3.5) target"}));
  EXPECT_EQ(Frames(3), Lines{});
  EXPECT_EQ(Frame([](Input& in) {
              in.TouchMove(2, {2000, 2000});
              in.TouchMove(2, {976, 543.5f});
            }),
            (Lines{"drag Updated f2 (1,0) target"}));
  EXPECT_EQ(Frame([](Input& in) { in.TouchUp(2); }), (Lines{"drag Ended f2 (0,0) target", "up f2"}));
}

// A second finger ends a one-finger drag; two fingers whose gap changes by more than 10 pixels
// pinch until one lifts; the finger left alone can start a new drag from where it is then.
TEST_F(Gestures, SecondFingerTurnsADragIntoAPinch) {
  Frame([](Input& in) { in.TouchDown(0, {100, 100}); });
  Frame([](Input& in) { in.TouchMove(0, {120, 100}); });
  EXPECT_EQ(Frame([](Input& in) { in.TouchDown(1, {300, 100}); }), (Lines{"down f1 none", "drag Ended f0 (0,0) none"}));
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(1, {310, 100}); }), Lines{});  // gap 180 -> 190: not yet
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(1, {331, 100}); }), (Lines{"pinch Started gap (211,31)"}));
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(0, {115, 100}); }), (Lines{"pinch Updated gap (216,5)"}));
  EXPECT_EQ(Frame([](Input& in) { in.TouchUp(0); }), (Lines{"pinch Ended gap (216,0)", "up f0"}));
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(1, {340, 100}); }), Lines{});
  EXPECT_EQ(Frame([](Input& in) { in.TouchMove(1, {345, 100}); }), (Lines{"drag Started f1 (14,0) none"}));
}

// A quick flick is a swipe in the direction of its larger axis, with its average speed; too
// short or too slow is none.
TEST_F(Gestures, SwipeDirectionAndVelocity) {
  struct Case {
    Vector2 move;
    int frames;         // from down to up
    const char* swipe;  // nullptr: no swipe
  } cases[] = {
      {{200, 30}, 20, "swipe Right (1011.19,0)"},
      {{-150, 0}, 30, "swipe Left (500,0)"},
      {{0, 120}, 40, "swipe Up (300,0)"},
      {{10, -80}, 10, "swipe Down (806.226,0)"},
      {{60, 0}, 50, nullptr},
      {{40, 0}, 5, nullptr},
      {{300, 0}, 51, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Fmt(c.move));
    Frame([](Input& in) { in.TouchDown(0, {500, 500}); });
    Frames(c.frames - 2);
    const Vector2 to = Vector2{500, 500} + c.move;
    Frame([&](Input& in) { in.TouchMove(0, to); });
    Lines heard = Frame([](Input& in) { in.TouchUp(0); });
    std::string swipe;
    for (const auto& l : heard) {
      if (l.rfind("swipe", 0) == 0) swipe = l;
    }
    EXPECT_EQ(swipe, c.swipe ? c.swipe : "");
  }
}

// Without a touch screen the primary mouse button is finger 0.
TEST_F(Gestures, MouseButtonActsAsFingerZero) {
  EXPECT_EQ(Frame([](Input& in) {
              in.MovePointer(kCentre);
              in.PressButton(0);
            }),
            (Lines{"down f0 target"}));
  EXPECT_EQ(Frame([](Input& in) { in.MovePointer({990, 540}); }), (Lines{"drag Started f0 (30,0) target"}));
  EXPECT_EQ(Frame([](Input& in) { in.ReleaseButton(0); }), (Lines{"drag Ended f0 (0,0) target", "up f0"}));
  EXPECT_EQ(Frame([](Input& in) { in.ReleaseButton(0); }), Lines{});  // a stray release
}

// Gestures reach a listener only while it is enabled and active, once however often it
// listens, and never after it is destroyed.
TEST_F(Gestures, ListenersWhileEnabledAndAlive) {
  auto& rec = *E().Get<GestureRecognizer>();
  rec.Listen(*log);
  EXPECT_EQ(rec.ListenerCount(), 1u);
  auto tap = [&] {
    Frame([](Input& in) { in.TouchDown(0, {10, 10}); });
    return Frame([](Input& in) { in.TouchUp(0); });
  };
  EXPECT_EQ(tap(), (Lines{"tap none (10,10)", "up f0"}));
  log->SetEnabled(false);
  EXPECT_EQ(tap(), Lines{});
  log->SetEnabled(true);
  log->Object().SetActive(false);
  EXPECT_EQ(tap(), Lines{});
  log->Object().SetActive(true);
  rec.StopListening(*log);
  EXPECT_EQ(tap(), Lines{});
  rec.Listen(*log);
  E().Destroy(&log->Object());
  In().TouchDown(0, {10, 10});
  E().Step();
  In().TouchUp(0);
  E().Step();
  EXPECT_EQ(rec.ListenerCount(), 0u);
}

}  // namespace
