/*
 * Projects three world points twice, through the renderer's matrix and through the camera's own
 * screen mapping, and expects both to agree within 0.05 of a screen unit. The camera is moved and
 * turned as well, so the view part is tested along with the intrinsics.
 */
#include <gtest/gtest.h>

#include "platform/render/detail/Matrix4.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "support/TestSupport.h"

namespace {
class CameraProjection : public testing_support::EngineTest {};
}  // namespace

// With a camera picture's intrinsics (off-centre, non-square pixels, another aspect than the
// screen's), the renderer's view-projection puts a point where Camera::WorldToScreenPoint does.
TEST_F(CameraProjection, TheRenderersProjectionFollowsTheCamerasIntrinsics) {
  engine::SceneObject* o = E().CreateObject("ARCamera");
  o->SetPosition({4, 2, -3});
  o->SetEulerAngles({5, 12, 2});
  auto* camera = o->AddComponent<engine::Camera>();
  engine::CameraIntrinsics k;
  k.width = 640;
  k.height = 480;
  k.fx = 530;
  k.fy = 512;
  k.cx = 300.5;
  k.cy = 250;
  camera->SetIntrinsics(k);
  const engine::Matrix4 vp = engine::Matrix4::ViewProjectionOf(*camera);
  for (engine::Vector3 p :
       {engine::Vector3(0, 0, 500), engine::Vector3(120, -60, 350), engine::Vector3(-90, 140, 800)}) {
    const engine::Vector3 clip = vp.TransformPoint(p);
    const float w = vp.ClipW(p);
    // Dividing by w gives -1 to 1 across the view, which is mapped to 0 to the screen's width: 0.5
    // lands at three quarters. Height needs no flip, as screen points count upwards from the
    // bottom.
    const float x = (clip.x / w + 1) * 0.5f * static_cast<float>(E().ScreenWidth());
    const float y = (clip.y / w + 1) * 0.5f * static_cast<float>(E().ScreenHeight());
    const engine::Vector3 want = camera->WorldToScreenPoint(p);
    EXPECT_NEAR(x, want.x, 0.05);
    EXPECT_NEAR(y, want.y, 0.05);
  }
}
