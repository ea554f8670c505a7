/*
 * Builds objects with box, sphere and plane colliders, casts rays at them and checks what the
 * physics world reports. Tests that only care which object was struck compare its name through
 * Hit, while those that check distance, point or normal call World().Raycast themselves. No frame
 * is stepped between a change and the next ray, so new colliders, poses and switches have to count
 * at once. Shapes added earlier in a test stay in place, so later rays must be laid clear of them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/Value.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "support/TestSupport.h"

using engine::BoxCollider;
using engine::kAllLayers;
using engine::kUnlimited;
using engine::LayerMask;
using engine::PhysicsWorld;
using engine::PlaneCollider;
using engine::Ray;
using engine::SceneObject;
using engine::SphereCollider;
using engine::Vector3;
using testing_support::EngineTest;

using testing_support::ExpectNear;

namespace {

class Raycast : public EngineTest {
 protected:
  PhysicsWorld& World() { return *E().Get<PhysicsWorld>(); }
  // The name of the object hit, or "" for none.
  std::string Hit(Ray ray, float maxDistance = kUnlimited, uint32_t mask = kAllLayers) {
    auto hit = World().Raycast(ray, maxDistance, mask);
    return hit ? hit->object->Name() : "";
  }
  // Places the object but gives it no shape; the caller adds a collider to the returned object
  // before a ray can find it.
  SceneObject* Make(const std::string& name, Vector3 at, int layer) {
    SceneObject* o = E().CreateObject(name);
    o->SetPosition(at);
    o->SetLayer(layer);
    return o;
  }
};

// A ray reports the nearest shape on the layers of its mask within its reach.
TEST_F(Raycast, NearestHitOnTheMaskedLayersWithinReach) {
  // The box's near face lies at z = 10 - 1 = 9 and the ball's at z = 5 - 1 = 4, so the forward ray
  // from z = 0 meets the ball first.
  Make("box", {0, 1, 10}, 0)->AddComponent<BoxCollider>()->size = {2, 2, 2};
  Make("ball", {0, 1, 5}, 8)->AddComponent<SphereCollider>()->radius = 1;
  Make("ground", {0, 0, 0}, 30)->AddComponent<PlaneCollider>();
  const Ray ahead{{0, 1, 0}, {0, 0, 1}};
  // At z = 3 this ray passes 2 units from the ball's centre, outside its radius of 1, and so
  // reaches only the ground.
  const Ray down{{0, 7, 3}, {0, -1, 0}};
  struct Case {
    const char* name;
    Ray ray;
    float reach;
    uint32_t mask;
    const char* hit;
  } cases[] = {
      {"nearest first", ahead, kUnlimited, kAllLayers, "ball"},
      {"masked layer skipped", ahead, kUnlimited, ~LayerMask(8), "box"},
      {"out of reach", ahead, 3.99f, kAllLayers, ""},
      {"just in reach", ahead, 4.0f, kAllLayers, "ball"},
      {"ground below", down, kUnlimited, LayerMask(30), "ground"},
      {"ground on another layer", down, kUnlimited, LayerMask(0), ""},
      {"behind the origin", Ray{{0, 1, 20}, {0, 0, 1}}, kUnlimited, kAllLayers, ""},
      {"unnormalised direction", Ray{{0, 1, 0}, {0, 0, 7}}, kUnlimited, kAllLayers, "ball"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hit(c.ray, c.reach, c.mask), c.hit);
  }
  auto hit = World().Raycast(down, kUnlimited, LayerMask(30));
  ASSERT_TRUE(hit);
  EXPECT_FLOAT_EQ(hit->distance, 7);
  ExpectNear(hit->point, {0, 0, 3});
  ExpectNear(hit->normal, {0, 1, 0});
  auto ball = World().Raycast(ahead);
  ASSERT_TRUE(ball);
  EXPECT_FLOAT_EQ(ball->distance, 4);
  ExpectNear(ball->normal, {0, 0, -1});
}

// Shapes follow their object's pose and scale; a ray from inside a box or sphere passes out
// of it; a bounded plane ends at its edge.
TEST_F(Raycast, ShapesFollowTheirObjects) {
  SceneObject* box = Make("box", {0, 0, 10}, 0);
  box->AddComponent<BoxCollider>()->size = {1, 1, 1};
  box->SetLocalScale({1, 1, 4});
  box->SetEulerAngles({0, 90, 0});  // its long z axis now lies along world x
  // The local z length is 1 * 4 = 4, so after the turn the box spans x from -2 to 2 and the ray
  // from x = -10 travels 8.
  auto side = World().Raycast({{-10, 0, 10}, {1, 0, 0}});
  ASSERT_TRUE(side);
  EXPECT_NEAR(side->distance, 8, 1e-3f);
  ExpectNear(side->normal, {-1, 0, 0});
  EXPECT_EQ(Hit({{0, 0, 10}, {1, 0, 0}}), "");  // from inside

  SceneObject* ball = Make("ball", {0, 0, -10}, 0);
  ball->AddComponent<SphereCollider>()->radius = 0.5f;
  ball->SetLocalScale({3, 1, 1});
  // The ray runs along z, yet the x scale of 3 counts: the radius becomes 0.5 * 3 = 1.5, the
  // surface lies at z = -8.5, and the shape stays a sphere.
  EXPECT_NEAR(World().Raycast({{0, 0, 0}, {0, 0, -1}})->distance, 8.5f, 1e-3f);
  EXPECT_EQ(Hit({{0, 0, -10}, {0, 0, -1}}), "");

  SceneObject* mat = Make("mat", {0, -5, 0}, 0);
  mat->AddComponent<PlaneCollider>()->size = {4, 2};
  // A size of 4 by 2 reaches 2 along x and 1 along z from the centre, so the next two rays miss by
  // 0.1 on one axis each.
  EXPECT_EQ(Hit({{1.9f, 0, 0.9f}, {0, -1, 0}}), "mat");
  EXPECT_EQ(Hit({{2.1f, 0, 0}, {0, -1, 0}}), "");
  EXPECT_EQ(Hit({{0, 0, 1.1f}, {0, -1, 0}}), "");
  EXPECT_EQ(Hit({{0, -9, 0}, {0, 1, 0}}), "mat");  // from below
}

// Only enabled colliders on active, living objects take part.
TEST_F(Raycast, OnlyEnabledCollidersOnActiveObjects) {
  SceneObject* box = Make("box", {0, 0, 5}, 0);
  auto* collider = box->AddComponent<BoxCollider>();
  const Ray ray{{0, 0, 0}, {0, 0, 1}};
  EXPECT_EQ(Hit(ray), "box");
  collider->SetEnabled(false);
  EXPECT_EQ(Hit(ray), "");
  collider->SetEnabled(true);
  box->SetActive(false);
  EXPECT_EQ(Hit(ray), "");
  box->SetActive(true);
  EXPECT_EQ(Hit(ray), "box");
  E().DestroyImmediate(box);
  EXPECT_EQ(Hit(ray), "");
  // A missed ray could also mean a collider that is merely skipped; the count shows that the world
  // no longer holds it.
  EXPECT_EQ(World().ColliderCount(), 0u);
}

// Scene files name the colliders with their fields.
TEST_F(Raycast, CollidersComeFromSceneFiles) {
  auto doc = engine::Value::ParseJson(R"({"format": "guide-scene", "version": 1, "objects": [
      {"name": "Ground", "layer": 30, "components": [{"type": "PlaneCollider", "fields": {"size": [0, 0]}}]},
      {"name": "Crate", "position": [0, 0, 5], "components": [
         {"type": "BoxCollider", "fields": {"center": [0, 1, 0], "size": [2, 2, 2]}},
         {"type": "SphereCollider", "fields": {"center": [0, 5, 0], "radius": 0.5}}]}]})",
                                      "Physics.json");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(
      E().LoadSceneFromValue(std::make_shared<const engine::Value>(std::move(*doc)), "Physics", "Physics.json"));
  // The centre offset lifts the box to y from 0 to 2; without it the top would be at y = 1 and
  // this ray would pass above.
  EXPECT_EQ(Hit({{0, 1.9f, 0}, {0, 0, 1}}), "Crate");
  // Both shapes belong to Crate, so the distance tells them apart: the sphere's top at y = 5.5
  // gives 4.5, the box's top at y = 2 would give 8.
  EXPECT_NEAR(World().Raycast({{0, 10, 5}, {0, -1, 0}})->distance, 4.5f, 1e-3f);
  // A plane size of zero means no edge rather than an empty shape, so it is hit even 10 units out
  // on both axes.
  EXPECT_EQ(Hit({{10, 10, 10}, {0, -1, 0}}), "Ground");
}

}  // namespace
