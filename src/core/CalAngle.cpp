/*
 * Compares the direction from B to A with the up axis each frame, once both objects exist.
 */
#include "core/CalAngle.h"

#include "platform/base/Log.h"
#include "platform/scene/SceneObject.h"

namespace guide {

void CalAngle::Update() {
  engine::SceneObject* a = A.Get();
  engine::SceneObject* b = B.Get();
  if (!a || !b) return;
  const engine::Vector3 pa = a->Position();
  const engine::Vector3 pb = b->Position();
  vecAB = pa - pb;
  // Despite the name this is a cosine: 1 is straight up, 0 level.
  angle = engine::Dot(vecAB.Normalized(), engine::Vector3::Up());
  // Equal x values reach the last branch, however great the lean.
  if (pa.x < pb.x && angle <= threshold) {
    engine::LogInfo("向左偏移");
  } else if (pa.x > pb.x && angle <= threshold) {
    engine::LogInfo("向右偏移");
  } else {
    engine::LogInfo("保持直行");
  }
  engine::LogInfo("angle: " + engine::FormatFixed2(angle));
}

}  // namespace guide
