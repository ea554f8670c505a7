#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/CameraIntrinsics.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "support/TestSupport.h"

using engine::CameraIntrinsics;
using engine::Vector2;
using engine::Vector3;
using testing_support::EngineTest;

namespace {

class CameraPicture : public EngineTest {
 protected:
  engine::Camera* MakeCamera() {
    engine::SceneObject* o = E().CreateObject("ARCamera");
    o->SetTag("MainCamera");
    o->SetPosition({10, -5, 3});
    o->SetEulerAngles({8, 20, 3});
    auto* c = o->AddComponent<engine::Camera>();
    c->fieldOfView = 60;
    return c;
  }
  // Where the camera picture shows a world point: the camera's frame (y down), the pinhole.
  Vector2 InPicture(const engine::Camera& c, const CameraIntrinsics& k, Vector3 world) {
    const Vector3 p = c.Object().Rotation().Inverse() * (world - c.Object().Position());
    return {static_cast<float>(k.cx + k.fx * p.x / p.z), static_cast<float>(k.cy - k.fy * p.y / p.z)};
  }
  const Vector3 points_[4] = {{0, 0, 600}, {150, -80, 400}, {-200, 120, 900}, {60, 220, 500}};
};

}  // namespace

// Intrinsics made from the field of view at the screen's size project as the camera does
// without them.
TEST_F(CameraPicture, IntrinsicsFromTheFieldOfViewProjectAsTheFieldOfView) {
  engine::Camera* c = MakeCamera();
  std::vector<Vector3> before;
  for (Vector3 p : points_) before.push_back(c->WorldToScreenPoint(p));
  c->SetIntrinsics(CameraIntrinsics::FromFieldOfView(60, E().ScreenWidth(), E().ScreenHeight()));
  EXPECT_NEAR(c->fieldOfView, 60, 1e-4);
  for (size_t i = 0; i < 4; ++i) testing_support::ExpectNear(c->WorldToScreenPoint(points_[i]), before[i], 1e-2f);
}

// A 640x480 picture with an off-centre principal point and non-square pixels on a 1920x1080
// screen: scaled by 3 to cover it (60 rows cropped at the top and the bottom), every point lands
// on the screen where the picture shows it, and ScreenToWorldPoint goes back.
TEST_F(CameraPicture, APointLandsOnTheScreenWhereThePictureShowsIt) {
  ASSERT_EQ(E().ScreenWidth(), 1920);
  ASSERT_EQ(E().ScreenHeight(), 1080);
  engine::Camera* c = MakeCamera();
  CameraIntrinsics k;
  k.width = 640;
  k.height = 480;
  k.fx = 520;
  k.fy = 505;
  k.cx = 331.5;
  k.cy = 228.25;
  c->SetIntrinsics(k);
  EXPECT_DOUBLE_EQ(k.ScreenScale(1920, 1080), 3.0);
  // The picture's centre is the screen's centre; its visible rows are 60..420.
  const Vector2 centre = k.PictureToScreen({319.5f, 239.5f}, 1920, 1080);
  EXPECT_NEAR(centre.x, 960, 1e-3);
  EXPECT_NEAR(centre.y, 540, 1e-3);
  EXPECT_NEAR(k.PictureToScreen({0, 59.5f}, 1920, 1080).y, 1080, 1e-3);
  for (Vector3 p : points_) {
    const Vector3 s = c->WorldToScreenPoint(p);
    const Vector2 want = k.PictureToScreen(InPicture(*c, k, p), 1920, 1080);
    EXPECT_NEAR(s.x, want.x, 1e-2);
    EXPECT_NEAR(s.y, want.y, 1e-2);
    testing_support::ExpectNear(c->ScreenToWorldPoint(s), p, 1e-2f);
    const Vector2 back = k.ScreenToPicture(want, 1920, 1080);
    const Vector2 picture = InPicture(*c, k, p);
    EXPECT_NEAR(back.x, picture.x, 1e-3);
    EXPECT_NEAR(back.y, picture.y, 1e-3);
  }
}

// The calibration file reads back what was written; a file that is no calibration, or the
// calibration of no camera that can be, says why.
TEST(CameraCalibrationFile, ReadsBackAndRefusesWhatIsNoCalibration) {
  testing_support::TempDir dir;
  CameraIntrinsics k = CameraIntrinsics::FromFieldOfView(47, 1280, 720);
  k.distortion = {0.1, -0.02, 0.001, 0, 0.003};
  ASSERT_TRUE(k.Write(dir.File("camera.json"), 0.21).ok());
  auto back = CameraIntrinsics::Read(dir.File("camera.json"));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_DOUBLE_EQ(back->fx, k.fx);
  EXPECT_DOUBLE_EQ(back->cy, k.cy);
  EXPECT_EQ(back->width, 1280);
  EXPECT_DOUBLE_EQ(back->distortion[1], -0.02);
  const std::pair<const char*, const char*> bad[] = {
      {"{", "line"},
      {R"({"format": "guide-scene", "version": 1})", "not a camera calibration"},
      {R"({"format": "guide-camera", "version": 2})", "unsupported calibration version"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fy": 500, "cx": 1, "cy": 1})",
       "\"fx\""},
      {R"({"format": "guide-camera", "version": 1, "width": 0, "height": 480, "fx": 5, "fy": 5, "cx": 1, "cy": 1})",
       "whole numbers"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 5, "fy": -5, "cx": 1, "cy": 1})",
       "positive"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 5, "fy": 5, "cx": 1, "cy": 1, "distortion": [1, 2]})",
       "5 numbers"},
      // numbers that read, of a camera that cannot be: the tracker would find nothing
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 500, "fy": 500, "cx": 1e300, "cy": 239.5})",
       "the principal point (1e+300, 239.5) lies outside the 640x480 picture"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 500, "fy": 500, "cx": 319.5, "cy": -3})",
       "lies outside"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 5, "fy": 5, "cx": 319.5, "cy": 239.5})",
       "field of view of 178 x 178 degrees"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 1e9, "fy": 500, "cx": 319.5, "cy": 239.5})",
       "field of view"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 500, "fy": 500, "cx": 319.5, "cy": 239.5, "distortion": [1e10, 0, 0, 0, 0]})",
       "scales distances more than 4 times"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 500, "fy": 500, "cx": 319.5, "cy": 239.5, "distortion": [-1.5, 0, 0, 0, 0]})",
       "folds the picture over itself"},
      {R"({"format": "guide-camera", "version": 1, "width": 640, "height": 480, "fx": 500, "fy": 500, "cx": 319.5, "cy": 239.5, "distortion": [0, 0, 0.5, 0, 0]})",
       "tangential distortion"},
  };
  for (const auto& [text, says] : bad) {
    std::ofstream(dir.File("bad.json")) << text;
    auto r = CameraIntrinsics::Read(dir.File("bad.json"));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find("bad.json"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(says), std::string::npos) << text << ": " << r.error();
  }
}

// The main camera is the first camera, in the order they were enabled, on an active object
// tagged "MainCamera", and follows every change that can make it another: a tag, a camera
// switched off or on, an object switched off or on, a camera destroyed.
TEST_F(CameraPicture, TheMainCameraFollowsTagsAndSwitches) {
  engine::Camera* first = MakeCamera();
  engine::SceneObject* other = E().CreateObject("Other");
  auto* second = other->AddComponent<engine::Camera>();
  EXPECT_EQ(engine::Camera::Main(), first);
  first->Object().SetTag("Untagged");
  EXPECT_EQ(engine::Camera::Main(), nullptr);
  other->SetTag("MainCamera");
  EXPECT_EQ(engine::Camera::Main(), second);
  first->Object().SetTag("MainCamera");
  EXPECT_EQ(engine::Camera::Main(), first);  // enabled before the other
  first->SetEnabled(false);
  EXPECT_EQ(engine::Camera::Main(), second);
  first->SetEnabled(true);
  EXPECT_EQ(engine::Camera::Main(), second);  // enabled again, now after the other
  other->SetActive(false);
  EXPECT_EQ(engine::Camera::Main(), first);
  other->SetActive(true);
  EXPECT_EQ(engine::Camera::Main(), first);
  E().DestroyImmediate(&first->Object());
  EXPECT_EQ(engine::Camera::Main(), second);
}
