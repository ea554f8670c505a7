/*
 * Finds a flat picture's world corners by putting each local corner, half a size from the centre,
 * through the object's transform.
 */
#include "platform/draw/SpritePlane.h"

#include "platform/scene/SceneObject.h"

namespace engine {

std::array<Vector3, 4> SpritePlane::WorldCorners() const {
  const SceneObject& o = Object();
  const Vector3 c = center;
  const float hx = size.x / 2, hz = size.y / 2;
  return {o.TransformPoint({c.x - hx, c.y, c.z - hz}), o.TransformPoint({c.x - hx, c.y, c.z + hz}),
          o.TransformPoint({c.x + hx, c.y, c.z + hz}), o.TransformPoint({c.x + hx, c.y, c.z - hz})};
}

}  // namespace engine
