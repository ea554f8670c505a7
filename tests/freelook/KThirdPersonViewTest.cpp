#include <gtest/gtest.h>

#include <string>

#include "freelook/KThirdPersonView.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/TweenEngine.h"
#include "support/TestSupport.h"

using engine::Input;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using guide::KThirdPersonView;
using testing_support::EngineTest;

using testing_support::ExpectNear;

namespace {

// The main camera 10 units above a ground on layer 30, looking level along +z, driven by a
// KThirdPersonView. Pointer motion is 0.1 units per pixel.
class FreeLook : public EngineTest {
 protected:
  FreeLook() {
    cam = E().CreateObject("Main Camera");
    cam->SetTag("MainCamera");
    camera = cam->AddComponent<engine::Camera>();
    cam->SetPosition({0, 10, 0});
    ground = E().CreateObject("Ground");
    ground->SetLayer(30);
    ground->AddComponent<engine::PlaneCollider>();
    view = E().CreateObject("Rig")->AddComponent<KThirdPersonView>();
    E().Step();
  }
  Input& In() { return *E().Get<Input>(); }
  template <class Feed>
  void Frame(Feed&& feed) {
    feed(In());
    E().Step();
  }
  // Moves the pointer by (dx, dy) pixels in the next frame.
  void MoveBy(float dx, float dy) {
    const Vector2 p = In().PointerPosition();
    Frame([&](Input& in) { in.MovePointer({p.x + dx, p.y + dy}); });
  }
  size_t PathTweens() { return T().Count(engine::kinds::kTweenStart, "tween", "path"); }

  SceneObject* cam;
  engine::Camera* camera;
  SceneObject* ground;
  KThirdPersonView* view;
};

// The probe is a child of the camera at its pose, and a camera named before the start is kept.
TEST_F(FreeLook, SetUpMakesTheProbe) {
  ASSERT_TRUE(view->forFly);
  EXPECT_EQ(view->forFly->Name(), "fly");
  EXPECT_EQ(view->forFly->Parent(), cam);
  EXPECT_TRUE(view->forFly->LocalPosition().ExactlyEqual({0, 0, 0}));
  EXPECT_EQ(view->mainCamera.Get(), camera);

  auto* other = E().CreateObject("Other Camera")->AddComponent<engine::Camera>();
  auto* second = E().CreateObject("Rig 2")->AddComponent<KThirdPersonView>();
  second->SetMainCamera(other);
  E().Step();
  EXPECT_EQ(second->mainCamera.Get(), other);
  EXPECT_EQ(second->forFly->Parent(), &other->Object());
}

// Zoom and pan speeds and the near clip plane follow the height above the ground, and whether
// the screen centre looks at the ground.
TEST_F(FreeLook, SpeedsFollowTheHeightAboveTheGround) {
  struct Case {
    const char* name;
    float height;
    float pitch;
    bool ground;
    float zoom, moving, nearClip;
  } cases[] = {
      {"height 10, looking down", 10, 90, true, 8, 1, 2},      {"height 20, looking down", 20, 90, true, 20, 1.5f, 4},
      {"height 15, looking down", 15, 90, true, 12, 1.25f, 3}, {"height 10, looking level", 10, 0, true, 15, 1, 2},
      {"no ground", 10, 90, false, 9.5f, 0.45f, 0.2f},
  };
  float x = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cam->SetPosition({0, c.height, 0});
    cam->SetEulerAngles({c.pitch, 0, 0});
    ground->SetActive(c.ground);
    Frame([&](Input& in) { in.MovePointer({x += 10, 100}); });  // a pointer move adjusts the speeds
    EXPECT_FLOAT_EQ(view->ZoomSpeed, c.zoom);
    EXPECT_FLOAT_EQ(view->MovingSpeed, c.moving);
    EXPECT_FLOAT_EQ(camera->nearClipPlane, c.nearClip);
  }
  // A frame without pointer motion or scroll leaves them as they are.
  view->ZoomSpeed = 77;
  E().Step();
  EXPECT_EQ(view->ZoomSpeed, 77);
}

// The probe tries every zoom and slide first: the camera follows a zoom only while the probe
// stays above OriginalHeight + 0.1, and a middle-button slide while it stays above
// OriginalHeight itself.
TEST_F(FreeLook, ZoomAndSlideStayAboveTheLowestHeight) {
  view->OriginalHeight = 5;
  struct Case {
    const char* name;
    bool zoom;  // else a middle-button slide
    float startY;
    float endY;
  } cases[] = {
      {"zoom to 5.15", true, 6.15f, 5.15f},
      {"zoom to 5.05 is inside the margin", true, 6.05f, 6.05f},
      {"slide to 5.05", false, 6.05f, 5.05f},
      {"slide to 4.95", false, 5.95f, 5.95f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cam->SetPosition({0, c.startY, 0});
    if (c.zoom) {
      cam->SetEulerAngles({90, 0, 0});  // forward is straight down
      view->ZoomSpeed = 1;
      Frame([](Input& in) { in.Scroll(1); });
      EXPECT_FLOAT_EQ(view->delta_z, -1);
    } else {
      cam->SetEulerAngles({0, 0, 0});
      Frame([](Input& in) { in.PressButton(2); });
      view->MovingSpeed = 1;
      MoveBy(0, 10);  // one unit up: the slide goes one unit down
      Frame([](Input& in) { in.ReleaseButton(2); });
    }
    EXPECT_NEAR(cam->Position().y, c.endY, 1e-4f);
    EXPECT_TRUE(view->forFly->LocalPosition().ExactlyEqual({0, 0, 0}));  // reset after the move
  }
}

// Looking around with the secondary button: pitch near straight down snaps to 88 first, and a
// pitch of exactly 90 becomes 87 only when the pointer moves up; roll is dropped.
TEST_F(FreeLook, PitchSnapsNearStraightDown) {
  struct Case {
    float pitch;
    float roll;
    Vector2 move;  // pixels
    float endPitch;
    float endYaw;
  } cases[] = {
      {88.5f, 5, {10, 0}, 88, 32.5f}, {90, 0, {0, 10}, 84.5f, 30}, {90, 0, {10, 0}, 90, 32.5f},
      {60, 5, {0, 10}, 57.5f, 30},    {60, 5, {0, -4}, 61, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pitch) + " " + c.move.ToString());
    cam->SetEulerAngles({c.pitch, 30, c.roll});
    Frame([](Input& in) { in.PressButton(1); });
    ExpectNear(cam->EulerAngles(), {c.pitch, 30, c.roll}, 1e-3f);  // no motion: no turn
    MoveBy(c.move.x, c.move.y);
    const Vector3 e = cam->EulerAngles();
    EXPECT_NEAR(e.x, c.endPitch, 1e-3f);
    EXPECT_NEAR(e.y, c.endYaw, 1e-3f);
    EXPECT_NEAR(e.z, 0, 1e-3f);
    Frame([](Input& in) { in.ReleaseButton(1); });
  }
}

// A quick flick leaves the camera drifting by the last pan amounts at every physics step; a
// secondary press stops the sideways part and the next primary press all of it. After a long
// drag the drift cut-off has already cleared the amounts, so nothing drifts.
TEST_F(FreeLook, FlickDriftsUntilTheNextPress) {
  MoveBy(400, 400);  // speeds for height 10: one unit of pan per unit of motion
  ASSERT_FLOAT_EQ(view->MovingSpeed, 1);
  Frame([](Input& in) { in.PressButton(0); });
  for (int i = 0; i < 5; ++i) MoveBy(10, 20);
  ExpectNear(cam->Position(), {-5, 10, -10});
  Frame([](Input& in) { in.ReleaseButton(0); });
  EXPECT_TRUE(view->flag_fly);
  Vector3 p = cam->Position();
  E().RunFor(1);  // 50 physics steps
  ExpectNear(cam->Position(), p + Vector3(-50, 0, -100));

  Frame([](Input& in) { in.PressButton(1); });
  p = cam->Position();
  E().RunFor(0.5f);
  ExpectNear(cam->Position(), p + Vector3(0, 0, -50));
  Frame([](Input& in) { in.ReleaseButton(1); });

  Frame([](Input& in) { in.PressButton(0); });
  EXPECT_FALSE(view->flag_fly);
  p = cam->Position();
  E().RunFor(0.5f);
  ExpectNear(cam->Position(), p);

  for (int i = 0; i < 30; ++i) MoveBy(10, 0);
  Frame([](Input& in) { in.ReleaseButton(0); });
  EXPECT_TRUE(view->flag_fly);
  p = cam->Position();
  E().RunFor(1);
  ExpectNear(cam->Position(), p);
}

// A fly-around from (10, 5, 0) round the origin starts at angle 0, passes (0, 5, 10) a quarter
// of the way in facing along the circle, and is back at the start after 10 seconds.
TEST_F(FreeLook, FlyAroundCirclesThePoint) {
  cam->SetPosition({10, 5, 0});
  view->CameraFlyAround(cam, {0, 0, 0});
  EXPECT_EQ(view->beta, 0);
  E().RunFor(2.5f);
  ExpectNear(cam->Position(), {0, 5, 10}, 0.05f);
  ExpectNear(cam->Forward(), {-1, 0, 0}, 0.02f);
  E().RunFor(7.5f);
  EXPECT_TRUE(cam->Position().ExactlyEqual({10, 5, 0}));
  EXPECT_EQ(E().Get<engine::TweenEngine>()->RunningCount(), 0u);
}

// The start angle of a fly-around is the angle of the camera's offset from the point, from +x
// towards +z; straight above the point it keeps the last one.
TEST_F(FreeLook, FlyAroundStartAngle) {
  constexpr float pi = 3.1415927f;
  struct Case {
    Vector3 offset;
    float beta;
  } cases[] = {
      {{1, 0, 1}, pi / 4},   {{-1, 0, 1}, 3 * pi / 4}, {{-1, 0, -1}, 5 * pi / 4},
      {{1, 0, -1}, -pi / 4}, {{0, 0, 2}, pi / 2},      {{0, 0, -2}, 3 * pi / 2},
      {{3, 0, 0}, 0},        {{-3, 0, 0}, pi},         {{0, 7, 0}, 1.234f},
  };
  const Vector3 p{5, 0, -5};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset.ToString());
    view->beta = 1.234f;
    cam->SetPosition(p + c.offset);
    view->CameraFlyAround(cam, p);
    EXPECT_NEAR(view->beta, c.beta, 1e-5f);
  }
}

// Two primary releases 0.2 seconds apart fly round the ground point under the pointer (seen
// through anything on layer 8); 0.35 seconds apart they do not.
TEST_F(FreeLook, DoubleClickFliesAround) {
  cam->SetPosition({0, 10, -10});
  cam->SetEulerAngles({45, 0, 0});
  SceneObject* screen = E().CreateObject("screen on layer 8");
  screen->SetLayer(8);
  screen->SetPosition({0, 5, -5});
  screen->AddComponent<engine::BoxCollider>()->size = {4, 4, 0.1f};
  Frame([](Input& in) { in.MovePointer({960, 540}); });
  ASSERT_GT(view->GetMouseWorldPosition(engine::kAllLayers).y, 1);
  const Vector3 pick = view->GetMouseWorldPosition(~engine::LayerMask(8));
  ExpectNear(pick, {0, 0, 0}, 1e-3f);

  auto click = [&] {
    Frame([](Input& in) { in.PressButton(0); });
    Frame([](Input& in) { in.ReleaseButton(0); });
  };
  click();
  E().RunFrames(33);
  click();  // 0.35 s after the first release
  EXPECT_EQ(PathTweens(), 0u);
  E().RunFor(1);
  click();
  E().RunFrames(18);
  click();  // 0.2 s
  EXPECT_EQ(PathTweens(), 1u);
  EXPECT_EQ(view->leftMouseDown, 0);
  E().RunFor(5);
  ExpectNear(cam->Position(), {0, 10, 10}, 0.05f);  // the far side of the circle
}

// Self-rotation turns the camera by 0.45 degrees of yaw every physics step until a scroll or a
// press of any button.
TEST_F(FreeLook, SelfRotationUntilScrollOrPress) {
  view->CameraSelfRotate();
  E().RunFor(0.1f);
  EXPECT_NEAR(cam->EulerAngles().y, 2.25f, 1e-3f);
  Frame([](Input& in) { in.Scroll(0.5f); });
  EXPECT_FALSE(view->playAnimation);
  view->CameraSelfRotate();
  Frame([](Input& in) { in.PressButton(2); });
  const float yaw = cam->EulerAngles().y;
  E().RunFor(0.1f);
  EXPECT_EQ(cam->EulerAngles().y, yaw);
}

// An angle below -360 or above 360 is wrapped by one turn, then clamped to the range.
TEST(ClampAngle, WrapsOnceThenClamps) {
  struct Case {
    float angle, min, max, out;
  } cases[] = {
      {-400, -360, 360, -40}, {400, -360, 360, 40}, {30, 0, 20, 20}, {-370, -10, 10, -10}, {5, -10, 10, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(KThirdPersonView::ClampAngle(c.angle, c.min, c.max), c.out) << c.angle;
}

}  // namespace
