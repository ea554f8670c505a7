#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/TweenEngine.h"
#include "support/TestSupport.h"

using engine::Ease;
using engine::LoopType;
using engine::Quaternion;
using engine::SceneObject;
using engine::SplinePath;
using engine::TweenEngine;
using engine::TweenHandle;
using engine::TweenOptions;
using engine::Vector3;
using testing_support::EngineTest;

using testing_support::ExpectNear;

namespace {

// Every ease starts at 0 and ends at 1; in between each follows its own curve.
TEST(Ease, CurvesMeetTheirEndsAndShape) {
  struct Case {
    Ease ease;
    float atQuarter;
    float atHalf;
  } cases[] = {
      {Ease::Linear, 0.25f, 0.5f},
      {Ease::InSine, 1 - std::cos(engine::kPi / 8), 1 - std::cos(engine::kPi / 4)},
      {Ease::OutSine, std::sin(engine::kPi / 8), std::sin(engine::kPi / 4)},
      {Ease::InOutSine, 0.5f * (1 - std::cos(engine::kPi / 4)), 0.5f},
      {Ease::InQuad, 0.0625f, 0.25f},
      {Ease::OutQuad, 0.4375f, 0.75f},
      {Ease::InOutQuad, 0.125f, 0.5f},
      {Ease::InCubic, 0.015625f, 0.125f},
      {Ease::OutCubic, 1 - 0.421875f, 0.875f},
      {Ease::InOutCubic, 0.0625f, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(engine::EaseName(c.ease)));
    EXPECT_NEAR(engine::EaseValue(c.ease, 0), 0, 1e-6f);
    EXPECT_NEAR(engine::EaseValue(c.ease, 1), 1, 1e-6f);
    EXPECT_NEAR(engine::EaseValue(c.ease, 0.25f), c.atQuarter, 1e-5f);
    EXPECT_NEAR(engine::EaseValue(c.ease, 0.5f), c.atHalf, 1e-5f);
    EXPECT_EQ(engine::EaseValue(c.ease, 2), engine::EaseValue(c.ease, 1));
  }
}

// The curve goes through every point it is given, with its ends exact.
TEST(SplinePath, PassesThroughEveryPoint) {
  const std::vector<Vector3> points = {{0, 0, 0}, {4, 0, 1}, {5, 2, 6}, {9, 1, 7}, {10, 0, 12}};
  SplinePath path;
  path.Build(points);
  EXPECT_FALSE(path.Closed());
  EXPECT_TRUE(path.PositionAt(0).ExactlyEqual(points.front()));
  EXPECT_TRUE(path.PositionAt(1).ExactlyEqual(points.back()));
  // Each point is on the curve: some fraction comes within a hair of it.
  for (const Vector3& p : points) {
    float best = 1e9f;
    for (int i = 0; i <= 4000; ++i) best = std::min(best, engine::Distance(path.PositionAt(i / 4000.0f), p));
    EXPECT_LT(best, 0.02f) << p.ToString();
  }
}

// Degenerate paths: one point stays put; two points make a straight line walked evenly.
TEST(SplinePath, OneAndTwoPoints) {
  SplinePath path;
  const Vector3 one[] = {{1, 2, 3}};
  path.Build(one);
  ExpectNear(path.PositionAt(0.5f), {1, 2, 3});
  EXPECT_EQ(path.Length(), 0);
  const Vector3 two[] = {{0, 0, 0}, {10, 0, 0}};
  path.Build(two);
  EXPECT_NEAR(path.Length(), 10, 1e-3f);
  ExpectNear(path.PositionAt(0.3f), {3, 0, 0}, 0.02f);
  ExpectNear(path.TangentAt(0.3f).Normalized(), {1, 0, 0});
}

// A path whose last point is its first is closed: the direction of travel is the same where it
// ends and where it starts.
TEST(SplinePath, ClosedPathIsSmoothAtTheSeam) {
  std::vector<Vector3> ring;
  for (int i = 0; i <= 8; ++i) {
    const float a = static_cast<float>(i % 8) * engine::kPi / 4;
    ring.push_back({std::cos(a) * 5, 0, std::sin(a) * 5});
  }
  SplinePath path;
  path.Build(ring);
  EXPECT_TRUE(path.Closed());
  ExpectNear(path.TangentAt(0).Normalized(), path.TangentAt(1).Normalized(), 1e-3f);
  ExpectNear(path.TangentAt(0).Normalized(), {0, 0, 1}, 1e-3f);
}

class Tween : public EngineTest {
 protected:
  TweenEngine& Tweens() { return *E().Get<TweenEngine>(); }
  SceneObject* obj = E().CreateObject("box");
};

// A one-second move made at time 0 is half way after 50 frames of 0.01 s and lands exactly on
// its target in frame 100, where it ends.
TEST_F(Tween, MoveEndsExactlyAtItsDuration) {
  const TweenHandle h = Tweens().MoveLocal(*obj, {10, -4, 2}, 1.0f);
  ASSERT_TRUE(h);
  E().RunFrames(50);
  ExpectNear(obj->LocalPosition(), {5, -2, 1});
  E().RunFrames(49);
  EXPECT_TRUE(Tweens().IsRunning(h));
  EXPECT_FALSE(obj->LocalPosition().ExactlyEqual({10, -4, 2}));
  E().Step();
  EXPECT_TRUE(obj->LocalPosition().ExactlyEqual({10, -4, 2}));
  EXPECT_FALSE(Tweens().IsRunning(h));
  EXPECT_EQ(Tweens().RunningCount(), 0u);
  const auto* end = T().Last(engine::kinds::kTweenEnd);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->Get("reason"), "complete");
  EXPECT_EQ(end->Get("object"), "box");
}

// The ease shapes the way: in-out sine is at 14.6% after a quarter of the time.
TEST_F(Tween, EaseShapesProgress) {
  Tweens().MoveLocal(*obj, {100, 0, 0}, 1.0f, {.ease = Ease::InOutSine});
  E().RunFrames(25);
  EXPECT_NEAR(obj->LocalPosition().x, 14.6447f, 1e-2f);
}

// A rotation from yaw 350 to yaw 10 turns through 0, not through 180, and ends exact.
TEST_F(Tween, RotationTakesTheShorterArc) {
  obj->SetLocalEulerAngles({0, 350, 0});
  const Quaternion to = Quaternion::Euler(0, 10, 0);
  Tweens().RotateLocal(*obj, to, 1.0f);
  E().RunFrames(50);
  const float yaw = obj->LocalEulerAngles().y;
  EXPECT_TRUE(yaw < 0.01f || yaw > 359.99f) << yaw;
  E().RunFrames(50);
  EXPECT_EQ(obj->LocalRotation().x, to.x);
  EXPECT_EQ(obj->LocalRotation().y, to.y);
  EXPECT_EQ(obj->LocalRotation().w, to.w);
}

// Loops: restarting loops run forwards each time, back-and-forth loops turn round; a finite
// number of loops ends on the value of the last loop's end; -1 never ends.
TEST_F(Tween, LoopsRestartOrTurnRound) {
  struct Case {
    const char* name;
    int loops;
    LoopType type;
    float atOneAndAQuarter;  // x after 1.25 s
    float atEnd;             // x after 2 s (or 3 s for -1)
    bool running;            // still running at the end
  } cases[] = {
      {"restart twice", 2, LoopType::Restart, 2.5f, 10, false},
      {"yoyo twice", 2, LoopType::Yoyo, 7.5f, 0, false},
      {"yoyo three times", 3, LoopType::Yoyo, 7.5f, 10, false},
      {"for ever", -1, LoopType::Restart, 2.5f, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* o = E().CreateObject(c.name);
    const TweenHandle h = Tweens().MoveLocal(*o, {10, 0, 0}, 1.0f, {.loops = c.loops, .loopType = c.type});
    const float start = E().Time();
    E().RunFrames(125);
    EXPECT_NEAR(o->LocalPosition().x, c.atOneAndAQuarter, 1e-3f);
    E().RunFor(start + (c.loops == 3 ? 3.0f : 2.0f) - E().Time());
    EXPECT_NEAR(o->LocalPosition().x, c.atEnd, 1e-4f);
    EXPECT_EQ(Tweens().IsRunning(h), c.running);
    Tweens().Kill(h);
  }
}

// Kill leaves the object where it is; killing again, killing an ended tween, or an empty or
// stale handle does nothing, also when the slot now holds a newer tween.
TEST_F(Tween, KillStopsWhereItIsAndIgnoresEndedTweens) {
  const TweenHandle h = Tweens().MoveLocal(*obj, {10, 0, 0}, 1.0f);
  E().RunFrames(50);
  Tweens().Kill(h);
  E().RunFrames(60);
  EXPECT_NEAR(obj->LocalPosition().x, 5, 1e-3f);
  EXPECT_EQ(T().Last(engine::kinds::kTweenEnd)->Get("reason"), "killed");
  const size_t ends = T().Count(engine::kinds::kTweenEnd);
  Tweens().Kill(h);
  Tweens().Kill(TweenHandle{});
  EXPECT_EQ(T().Count(engine::kinds::kTweenEnd), ends);

  const TweenHandle quick = Tweens().MoveLocal(*obj, {0, 1, 0}, 0.05f);
  E().RunFrames(10);
  EXPECT_FALSE(Tweens().IsRunning(quick));
  const TweenHandle newer = Tweens().MoveLocal(*obj, {0, 9, 0}, 1.0f);
  EXPECT_EQ(newer.slot, quick.slot);  // the freed slot is reused
  Tweens().Kill(quick);
  Tweens().Kill(h);
  EXPECT_TRUE(Tweens().IsRunning(newer));
}

// A tween whose object is destroyed ends at the next advance without touching it.
TEST_F(Tween, EndsWhenTheObjectIsDestroyed) {
  const TweenHandle h = Tweens().MoveLocal(*obj, {10, 0, 0}, 1.0f);
  E().Step();
  E().Destroy(obj);
  E().RunFrames(2);
  EXPECT_FALSE(Tweens().IsRunning(h));
  EXPECT_EQ(T().Last(engine::kinds::kTweenEnd)->Get("reason"), "gone");
}

// Makes a tween and a task of the same length at its start, and more tweens in its first Update.
class MoveAndWait : public engine::Component {
 public:
  Vector3 seenByTask{-1, -1, -1};

 protected:
  void OnStart() override {
    GetEngine().Get<TweenEngine>()->MoveLocal(Object(), {3, 0, 0}, 0.5f);
    StartTask(WaitThenLook());
  }
  void Update() override {
    if (!made_) {
      made_ = true;
      SceneObject* other = GetEngine().CreateObject("other");
      GetEngine().Get<TweenEngine>()->MoveLocal(*other, {5, 5, 5}, 0.0f);
    }
  }

 private:
  engine::Task WaitThenLook() {
    co_await engine::Wait(0.5f);
    seenByTask = Object().LocalPosition();
  }
  bool made_ = false;
};

// Tweens advance after Update and before the timed tasks: a task that waits as long as the
// tween lasts finds the object at its end, and a tween made during Update is applied in the
// same frame.
TEST_F(Tween, AdvancesBetweenUpdateAndTimedTasks) {
  auto* c = obj->AddComponent<MoveAndWait>();
  E().Step();
  // The zero-length move made in Update has been applied within that frame.
  EXPECT_TRUE(E().Find("other")->LocalPosition().ExactlyEqual({5, 5, 5}));
  E().RunFor(0.6f);
  EXPECT_TRUE(c->seenByTask.ExactlyEqual({3, 0, 0})) << c->seenByTask.ToString();
}

// A path tween starts on the first point, passes each point at its share of the time when the
// points are evenly spaced, faces along the way if asked, and ends exactly on the last point.
TEST_F(Tween, PathWalksThroughThePointsAtEvenSpeed) {
  const std::vector<Vector3> points = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 0, 10}, {20, 0, 20}};
  const TweenHandle h = Tweens().MovePath(*obj, points, 4.0f, {.faceAlongPath = true});
  ExpectNear(obj->Position(), points[0]);
  E().RunFrames(100);
  ExpectNear(obj->Position(), {10, 0, 0}, 0.3f);
  ExpectNear(obj->Forward(), {1, 0, 0}, 0.05f);
  E().RunFrames(250);
  ExpectNear(obj->Position(), {20, 0, 15}, 0.3f);
  ExpectNear(obj->Forward(), {0, 0, 1}, 0.05f);
  E().RunFrames(50);
  EXPECT_TRUE(obj->Position().ExactlyEqual(points.back()));
  EXPECT_FALSE(Tweens().IsRunning(h));
}

// A path with no points makes no tween and says so.
TEST_F(Tween, PathWithoutPointsIsRefused) {
  EXPECT_FALSE(Tweens().MovePath(*obj, {}, 1.0f));
  EXPECT_EQ(Tweens().RunningCount(), 0u);
  EXPECT_TRUE(Logged("tween of box: a path needs at least one point"));
}

// A tween engine handed over through Provide replaces the engine's own: the frame advances
// the new one and never reaches the old one.
TEST_F(Tween, AProvidedTweenEngineIsTheOneAdvanced) {
  auto* mine = E().Provide<TweenEngine>(std::make_unique<TweenEngine>(E()));
  E().Provide<engine::Input>(std::make_unique<engine::Input>(E()));
  mine->MoveLocal(*obj, {1, 0, 0}, 0.1f);
  E().RunFrames(10);
  EXPECT_TRUE(obj->LocalPosition().ExactlyEqual({1, 0, 0}));
}

}  // namespace
