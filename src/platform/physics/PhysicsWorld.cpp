/*
 * Keeps a list of borrowed collider pointers and finds the nearest one that a ray meets. Colliders
 * add and remove themselves as they are enabled and disabled, so the list must not outlive that
 * pairing. Raycast normalizes the direction once, then lets each collider on a wanted layer test
 * the ray itself.
 */
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>

#include "platform/physics/Collider.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace engine {

void PhysicsWorld::Add(Collider* collider) {
  if (std::find(colliders_.begin(), colliders_.end(), collider) == colliders_.end()) colliders_.push_back(collider);
}

void PhysicsWorld::Remove(Collider* collider) { std::erase(colliders_, collider); }

std::optional<RaycastHit> PhysicsWorld::Raycast(const Ray& ray, float maxDistance, uint32_t layerMask) const {
  const Vector3 dir = ray.direction.Normalized();
  // Written as a negation so that a NaN distance is refused too.
  if (dir.SqrMagnitude() == 0 || !(maxDistance >= 0)) return std::nullopt;
  const Ray unit{ray.origin, dir};
  std::optional<RaycastHit> best;
  float limit = maxDistance;
  for (Collider* c : colliders_) {
    const SceneObject& o = c->Object();
    if ((LayerMask(o.Layer()) & layerMask) == 0) continue;
    RaycastHit hit;
    if (!c->Intersect(unit, limit, hit)) continue;
    hit.collider = c;
    hit.object = &c->Object();
    // Later colliders must beat this distance or equal it: hits at 7, 4 and 5 leave 4, and on a
    // tie the later one in the list wins.
    limit = hit.distance;
    best = hit;
  }
  return best;
}

}  // namespace engine
