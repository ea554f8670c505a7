// The physics world: the colliders of the running scene and ray casts against them.
//
// Colliders (Collider.h) join the world while they are enabled on an active object and leave it
// when they stop being so. A ray cast walks them, skips those whose object's layer is not in the
// layer mask (bit `layer` of the mask, layers 0 to 31), and reports the nearest hit within the
// maximum distance: the point, the distance along the ray, the surface normal, the collider and
// its object. A ray that starts inside a box or a sphere does not hit that collider. Nothing
// here moves objects: there are no bodies, only shapes to aim at.
//
// The engine makes one at start-up (Engine::Get<PhysicsWorld>()); it lives as long as the
// engine. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/base/Ray.h"
#include "platform/base/Vector.h"
#include "platform/scene/Service.h"

namespace engine {

class Collider;
class SceneObject;

// The result of a ray cast. The pointers are valid for the rest of the frame; keep a Ref to
// hold on to them longer.
struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0;
  Collider* collider = nullptr;
  SceneObject* object = nullptr;
};

constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
constexpr float kUnlimited = std::numeric_limits<float>::infinity();

// The mask of one layer (the layer is taken mod 32).
constexpr uint32_t LayerMask(int layer) { return 1u << (static_cast<unsigned>(layer) & 31u); }

class PhysicsWorld : public Service {
 public:
  // The nearest hit of the ray (its direction need not be unit length) within maxDistance on
  // the layers of `layerMask`, or none.
  std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance = kUnlimited,
                                    uint32_t layerMask = kAllLayers) const;

  size_t ColliderCount() const { return colliders_.size(); }

  // Called by the colliders.
  void Add(Collider* collider);
  void Remove(Collider* collider);

 private:
  std::vector<Collider*> colliders_;  // enabled colliders on active objects; removed on disable
};

}  // namespace engine
