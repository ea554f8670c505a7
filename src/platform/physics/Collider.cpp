/*
 * Tests a ray against a box, a sphere or a flat plane and keeps the shapes registered with
 * PhysicsWorld while they are enabled. PhysicsWorld::Raycast calls Intersect with a unit direction
 * and the nearest distance found so far, which the sphere and box maths depend on. The Intersect
 * methods write to the hit only after their tests have passed, and leave its collider and object
 * for Raycast to fill.
 */
#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace engine {

void Collider::OnEnable() {
  if (auto* world = GetEngine().Get<PhysicsWorld>()) world->Add(this);
}

void Collider::OnDisable() {
  if (auto* world = GetEngine().Get<PhysicsWorld>()) world->Remove(this);
}

// Clips the ray against the three pairs of faces: tNear is the latest entry, tFar the earliest
// exit, and the box is missed once they cross. With half size 0.5, origin z -3 and direction +z,
// the z pair gives 2.5 and 3.5, so the hit is at 2.5 with normal -z.
bool BoxCollider::Intersect(const Ray& ray, float maxDistance, RaycastHit& hit) const {
  const SceneObject& o = Object();
  // The ray in the box's own space (scale included): the parameter along it stays the world
  // distance, because the map is linear and the world direction has unit length.
  const Vector3 origin = o.InverseTransformPoint(ray.origin) - center;
  const Vector3 dir = o.InverseTransformPoint(ray.origin + ray.direction) - o.InverseTransformPoint(ray.origin);
  const float half[3] = {std::abs(size.x) * 0.5f, std::abs(size.y) * 0.5f, std::abs(size.z) * 0.5f};
  const float org[3] = {origin.x, origin.y, origin.z};
  const float dv[3] = {dir.x, dir.y, dir.z};
  float tNear = -kUnlimited;
  float tFar = kUnlimited;
  int axis = -1;
  float sign = 0;
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to this pair of faces would divide by about zero; it misses if it runs
    // outside them, otherwise the pair sets no limit.
    if (std::abs(dv[i]) < 1e-12f) {
      if (org[i] < -half[i] || org[i] > half[i]) return false;
      continue;
    }
    float t1 = (-half[i] - org[i]) / dv[i];
    float t2 = (half[i] - org[i]) / dv[i];
    float s = -1;  // entering through the -half face
    if (t1 > t2) {
      std::swap(t1, t2);
      s = 1;
    }
    if (t1 > tNear) {
      tNear = t1;
      axis = i;
      sign = s;
    }
    tFar = std::min(tFar, t2);
    if (tNear > tFar) return false;
  }
  // A negative tNear means that the ray starts inside the box or has passed it.
  if (axis < 0 || tNear < 0 || tNear > maxDistance) return false;
  Vector3 n;
  (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
  hit.distance = tNear;
  hit.point = ray.GetPoint(tNear);
  hit.normal = (o.Rotation() * n).Normalized();
  return true;
}

bool SphereCollider::Intersect(const Ray& ray, float maxDistance, RaycastHit& hit) const {
  const SceneObject& o = Object();
  const Vector3 c = o.TransformPoint(center);
  const Vector3 s = o.LossyScale();
  const float r = std::abs(radius) * std::max({std::abs(s.x), std::abs(s.y), std::abs(s.z)});
  const Vector3 oc = ray.origin - c;
  const float b = Dot(oc, ray.direction);
  const float cc = oc.SqrMagnitude() - r * r;
  if (cc < 0) return false;  // starts inside
  const float disc = b * b - cc;
  if (disc < 0) return false;
  // The smaller root of t*t + 2*b*t + cc = 0, which has no leading factor because the direction is
  // unit length. A centre 5 ahead with radius 1 gives b = -5, cc = 24, disc = 1 and t = 4.
  const float t = -b - std::sqrt(disc);
  if (t < 0 || t > maxDistance) return false;
  hit.distance = t;
  hit.point = ray.GetPoint(t);
  hit.normal = (hit.point - c).Normalized();
  return true;
}

bool PlaneCollider::Intersect(const Ray& ray, float maxDistance, RaycastHit& hit) const {
  const SceneObject& o = Object();
  Vector3 n = o.Up();
  const float denom = Dot(n, ray.direction);
  if (std::abs(denom) < 1e-8f) return false;
  const float t = Dot(n, o.Position() - ray.origin) / denom;
  if (t < 0 || t > maxDistance) return false;
  const Vector3 p = ray.GetPoint(t);
  // The bounds are compared in local space, so the object's scale stretches the rectangle; size.y
  // is measured along local z.
  if (size.x > 0 || size.y > 0) {
    const Vector3 local = o.InverseTransformPoint(p);
    if (std::abs(local.x) > size.x * 0.5f || std::abs(local.z) > size.y * 0.5f) return false;
  }
  if (denom > 0) n = -n;  // face the ray
  hit.distance = t;
  hit.point = p;
  hit.normal = n;
  return true;
}

}  // namespace engine
