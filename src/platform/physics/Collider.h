// Colliders: the shapes on scene objects that ray casts can hit.
//
// A collider is a component; it takes part in ray casts (PhysicsWorld) while it is enabled and
// its object is active, on its object's layer. Its shape follows the object's world pose and
// scale. Three shapes:
//   BoxCollider     a box of `size` around `center`, in the object's own axes;
//   SphereCollider  a sphere of `radius` around `center` (scaled by the largest scale axis);
//   PlaneCollider   the object's local x-z plane through its origin, facing both ways; with a
//                   `size` of zero it is unbounded (a ground), otherwise a rectangle of
//                   size.x by size.y around the origin.
// Made by scene files or code, owned by their object.
#pragma once

#include "platform/base/Vector.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Component.h"

namespace engine {

class Collider : public Component {
 public:
  // The hit of a unit-direction ray within maxDistance: fills point, normal and distance.
  virtual bool Intersect(const Ray& ray, float maxDistance, RaycastHit& hit) const = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

class BoxCollider : public Collider {
 public:
  Vector3 center;
  Vector3 size = Vector3::One();

  bool Intersect(const Ray& ray, float maxDistance, RaycastHit& hit) const override;
};

class SphereCollider : public Collider {
 public:
  Vector3 center;
  float radius = 0.5f;

  bool Intersect(const Ray& ray, float maxDistance, RaycastHit& hit) const override;
};

class PlaneCollider : public Collider {
 public:
  Vector2 size;  // zero: unbounded

  bool Intersect(const Ray& ray, float maxDistance, RaycastHit& hit) const override;
};

}  // namespace engine
