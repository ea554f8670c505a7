/*
 * Tests the object hierarchy of a running engine: how objects end, how the active state passes
 * down, what happens to poses on reparenting, and how objects are found by name, path and tag.
 * Each test builds its own small tree through the fixture's engine, changes it, and asks the
 * objects or the engine again. The tests of kept poses and of holders without a turn compare bits
 * against the same arithmetic done over local values, while the reparenting test allows a
 * tolerance. Steps within a test build on each other, so moving one alters what later checks see.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/scene/Engine.h"
#include "platform/scene/PoseStamp.h"
#include "support/TestSupport.h"

using engine::ObjectRef;
using engine::Quaternion;
using engine::SceneObject;
using engine::Vector3;
using testing_support::EngineTest;

using testing_support::ExpectNear;

namespace {

class SceneGraph : public EngineTest {};

// Destroy takes effect at the end of the frame, DestroyImmediate at once; references read as
// none from then on, also references kept in static state.
TEST_F(SceneGraph, DeferredAndImmediateDestroyAndWeakReferences) {
  SceneObject* a = E().CreateObject("a");
  SceneObject* child = E().CreateObject("child", a);
  ObjectRef ra = a, rchild = child;
  // Bound by an assignment of its own, because the initialiser of a static runs once per process:
  // when the test is repeated, the reference has to be bound to the new object.
  static ObjectRef keptInStatic;
  keptInStatic = a;
  E().Destroy(a);
  EXPECT_TRUE(ra);  // still there during this frame
  EXPECT_EQ(E().Find("a"), a);
  // The end of the frame takes the child along with its parent, so references to either one read
  // as none.
  E().Step();
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rchild);
  EXPECT_FALSE(keptInStatic);
  EXPECT_EQ(E().Find("a"), nullptr);

  SceneObject* b = E().CreateObject("b");
  ObjectRef rb = b;
  // No Step follows, so the checks below pass only if the object is gone when this call returns.
  E().DestroyImmediate(b);
  EXPECT_FALSE(rb);
  EXPECT_EQ(E().Find("b"), nullptr);
}

TEST_F(SceneGraph, ActiveInHierarchyFollowsTheAncestors) {
  SceneObject* root = E().CreateObject("root");
  SceneObject* mid = E().CreateObject("mid", root);
  SceneObject* leaf = E().CreateObject("leaf", mid);
  mid->SetActive(false);
  // An ancestor leaves the object's own flag alone; only the combined state turns false. Find
  // passes over such an object, while FindAny still returns it.
  EXPECT_TRUE(leaf->ActiveSelf());
  EXPECT_FALSE(leaf->ActiveInHierarchy());
  EXPECT_EQ(E().Find("leaf"), nullptr);
  EXPECT_EQ(E().FindAny("root/mid/leaf"), leaf);
  // The middle goes back on first, so that the root, two levels up, is the one reason left for the
  // leaf to be inactive. Detaching the leaf then makes it active without a SetActive call, as its
  // own flag was true all along.
  mid->SetActive(true);
  root->SetActive(false);
  EXPECT_FALSE(leaf->ActiveInHierarchy());
  leaf->SetParent(nullptr);
  EXPECT_TRUE(leaf->ActiveInHierarchy());
}

TEST_F(SceneGraph, ReparentingKeepsTheWorldPoseOrTheLocalPose) {
  SceneObject* holder = E().CreateObject("holder");
  holder->SetLocalPosition({10, 0, 0});
  holder->SetLocalEulerAngles({0, 90, 0});
  holder->SetLocalScale({2, 2, 2});
  SceneObject* item = E().CreateObject("item");
  item->SetPosition({10, 0, 5});
  item->SetEulerAngles({0, 45, 0});
  item->SetParent(holder, true);
  ExpectNear(item->Position(), {10, 0, 5});
  ExpectNear(item->EulerAngles(), {0, 45, 0});
  ExpectNear(item->LossyScale(), {1, 1, 1});
  // The item lies {0, 0, 5} from the holder. Undoing the holder's turn of 90 degrees gives {-5, 0,
  // 0}, and undoing its scale of 2 gives {-2.5, 0, 0}.
  ExpectNear(item->LocalPosition(), {-2.5f, 0, 0});
  // With false the local numbers stay as they are, and without a parent they are the world
  // position.
  item->SetParent(nullptr, false);
  ExpectNear(item->Position(), {-2.5f, 0, 0});
  // A parent cannot become its own descendant.
  holder->SetParent(E().CreateObject("x", holder));
  // The refused call leaves the holder a root. Accepting it would close a loop of parents, and a
  // walk up the chain would never end.
  EXPECT_EQ(holder->Parent(), nullptr);
}

// A pose version changes with every bit of a local pose and with the parent, never for a write
// of the same value, and is never one another object had; a stamp of a chain holds until any
// object on it changes, and a chain deeper than a stamp keeps never holds.
TEST_F(SceneGraph, PoseVersionsAndStampsFollowEveryChangeOfAChain) {
  SceneObject* root = E().CreateObject("root");
  SceneObject* mid = E().CreateObject("mid", root);
  SceneObject* leaf = E().CreateObject("leaf", mid);
  SceneObject* other = E().CreateObject("other");
  EXPECT_NE(leaf->PoseVersion(), mid->PoseVersion());
  engine::PoseStamp stamp;
  EXPECT_FALSE(stamp.Holds(*leaf));  // nothing stamped yet
  // The second argument of make is the spare object, used as a new parent; moves says whether the
  // change must show. Rows build on one another: the last one moves the spare object, which
  // matters to the leaf only because the row before made it the middle's parent.
  struct Change {
    const char* what;
    SceneObject* object;
    void (*make)(SceneObject*, SceneObject*);
    bool moves;
  } changes[] = {
      {"the same position again", leaf, [](SceneObject* o, SceneObject*) { o->SetLocalPosition(o->LocalPosition()); },
       false},
      {"the same world rotation again", mid, [](SceneObject* o, SceneObject*) { o->SetRotation(o->Rotation()); },
       false},
      {"-0 for +0", leaf,
       [](SceneObject* o, SceneObject*) {
         // Both zeros are equal under ==, so this counts as a change only if the write is compared
         // by bits.
         o->SetLocalPosition({-0.0f, 0, 0});
       },
       true},
      {"the root's scale", root,
       [](SceneObject* o, SceneObject*) {
         o->SetLocalScale({2, 2, 2});
       },
       true},
      {"the middle's turn", mid,
       [](SceneObject* o, SceneObject*) {
         o->Rotate({0, 1, 0}, 5);
       },
       true},
      {"the leaf's world position", leaf,
       [](SceneObject* o, SceneObject*) {
         o->SetPosition({1, 2, 3});
       },
       true},
      {"another parent for the middle", mid, [](SceneObject* o, SceneObject* p) { o->SetParent(p, false); }, true},
      {"the new root's position", other,
       [](SceneObject* o, SceneObject*) {
         o->SetLocalPosition({0, 9, 0});
       },
       true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Taken anew in each round, because a row that moves something ends the stamp of the round
    // before.
    stamp.Take(*leaf);
    ASSERT_TRUE(stamp.Holds(*leaf));
    EXPECT_FALSE(stamp.Holds(*mid));  // another object's chain
    const uint64_t before = c.object->PoseVersion();
    c.make(c.object, other);
    EXPECT_EQ(c.object->PoseVersion() != before, c.moves);
    // The stamp is the leaf's even when the root or the middle was changed, so this covers the
    // whole chain, while the version above belongs to the changed object alone.
    EXPECT_EQ(stamp.Holds(*leaf), !c.moves);
  }
  // By now the leaf hangs under the middle and the spare object, so kDepth more objects make a
  // chain of kDepth + 3. The stamp must not hold although nothing changed since Take.
  SceneObject* deep = leaf;
  for (int i = 0; i < engine::PoseStamp::kDepth; ++i) deep = E().CreateObject("deeper", deep);
  stamp.Take(*deep);
  EXPECT_FALSE(stamp.Holds(*deep));
}

// A world pose once asked for is kept; every change above it (a local pose of the object or of
// an ancestor, another parent, a parent's parent) makes the next answer the derivation through
// the chain again, to the bit, for a leaf and for its sibling subtree.
TEST_F(SceneGraph, AKeptWorldPoseFollowsEveryChangeAboveIt) {
  // The tree is root > mid > leaf > twig, with side as a second child of mid: a change to mid has
  // to reach both branches, a change to the leaf only one.
  SceneObject* root = E().CreateObject("root");
  SceneObject* mid = E().CreateObject("mid", root);
  SceneObject* leaf = E().CreateObject("leaf", mid);
  SceneObject* twig = E().CreateObject("twig", leaf);
  SceneObject* side = E().CreateObject("side", mid);
  SceneObject* other = E().CreateObject("other");
  other->SetLocalPosition({-4, 1, 8});
  other->SetLocalEulerAngles({10, 0, 30});
  leaf->SetLocalPosition({1, 2, 3});
  leaf->SetLocalEulerAngles({0, 20, 0});
  twig->SetLocalPosition({0, 0, 5});
  side->SetLocalPosition({7, 0, 0});
  // What the chain gives, from the locals alone.
  auto derived = [](const SceneObject& o) {
    Vector3 p = o.LocalPosition();
    for (const SceneObject* a = o.Parent(); a; a = a->Parent()) {
      // Takes the point from the ancestor's space into the space above: scale, turn, then shift.
      // For twig the first pass turns {0, 0, 5} by the leaf's 20 degrees and adds {1, 2, 3}.
      p = a->LocalRotation() * engine::Scale(a->LocalScale(), p) + a->LocalPosition();
    }
    // Rotations are multiplied from the root down, so the chain is gathered first. Float products
    // depend on their grouping, and another order could differ in the last bits.
    std::vector<const SceneObject*> chain;
    for (const SceneObject* a = &o; a; a = a->Parent()) chain.push_back(a);
    Quaternion q = chain.back()->LocalRotation();
    // The index is tested before it is lowered: a chain of three visits 1, then 0, and a chain of
    // one skips the loop, leaving the root's own rotation.
    for (size_t i = chain.size() - 1; i-- > 0;) q = q * chain[i]->LocalRotation();
    return std::pair{p, q};
  };
  // Rows act on what the earlier ones left behind, so their order counts: the new parent can only
  // affect the middle's branches between the row that attaches them and the one that takes the
  // middle back.
  struct Change {
    const char* what;
    void (*make)(SceneObject* root, SceneObject* mid, SceneObject* leaf, SceneObject* other);
  } changes[] = {
      {"the root moves",
       [](SceneObject* r, SceneObject*, SceneObject*, SceneObject*) {
         r->SetLocalPosition({5, 0, 0});
       }},
      {"the middle turns",
       [](SceneObject*, SceneObject* m, SceneObject*, SceneObject*) {
         m->Rotate({0, 1, 0}, 30);
       }},
      {"the root scales",
       [](SceneObject* r, SceneObject*, SceneObject*, SceneObject*) {
         r->SetLocalScale({2, 1, 3});
       }},
      {"the middle moves in world space",
       [](SceneObject*, SceneObject* m, SceneObject*, SceneObject*) {
         m->SetPosition({-1, 4, 2});
       }},
      {"the leaf turns in world space",
       [](SceneObject*, SceneObject*, SceneObject* l, SceneObject*) {
         l->SetEulerAngles({5, 6, 7});
       }},
      {"the middle gets another parent, keeping its local pose",
       [](SceneObject*, SceneObject* m, SceneObject*, SceneObject* o) { m->SetParent(o, false); }},
      {"the new parent moves",
       [](SceneObject*, SceneObject*, SceneObject*, SceneObject* o) {
         o->SetLocalPosition({0, -3, 0});
       }},
      {"the middle goes back, keeping its world pose",
       [](SceneObject* r, SceneObject* m, SceneObject*, SceneObject*) { m->SetParent(r, true); }},
      {"the leaf becomes a root",
       [](SceneObject*, SceneObject*, SceneObject* l, SceneObject*) { l->SetParent(nullptr); }},
      {"the leaf goes under the other",
       [](SceneObject*, SceneObject*, SceneObject* l, SceneObject* o) { l->SetParent(o, false); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // Asking before the change gives the objects a pose to keep; without this a stale answer could
    // go unnoticed.
    for (const SceneObject* o : {twig, side}) (void)o->Position(), (void)o->Rotation();  // kept
    c.make(root, mid, leaf, other);
    for (const SceneObject* o : {leaf, twig, side, mid}) {
      const auto [p, q] = derived(*o);
      // The derivation reads local values and parents only, so a stale kept pose cannot slip into
      // both sides of the comparison.
      EXPECT_TRUE(engine::SameBits(o->Position(), p))
          << o->Name() << " " << o->Position().ToString() << " " << p.ToString();
      EXPECT_TRUE(engine::SameBits(o->Rotation(), q))
          << o->Name() << " " << o->Rotation().ToString() << " " << q.ToString();
    }
  }
}

TEST_F(SceneGraph, LookupByNamePathTagAndChild) {
  SceneObject* it = E().CreateObject("ImageTarget");
  SceneObject* q = E().CreateObject("qingxiushan", it);
  SceneObject* plane = E().CreateObject("qingxiushan_plane", q);
  SceneObject* deep = E().CreateObject("Title", E().CreateObject("Holder", q));
  plane->SetTag("Plane");
  EXPECT_EQ(E().Find("ImageTarget/qingxiushan"), q);
  // A bare name is matched at any depth, here two levels below the root.
  EXPECT_EQ(E().Find("qingxiushan_plane"), plane);
  EXPECT_EQ(E().FindWithTag("Plane"), plane);
  EXPECT_EQ(q->FindChild("qingxiushan_plane"), plane);
  EXPECT_EQ(q->FindChild("Title"), nullptr);  // direct children only
  // The path starts below the object it is asked of, so it leaves out that object's own name.
  EXPECT_EQ(q->FindPath("Holder/Title"), deep);
  EXPECT_EQ(plane->Path(), "ImageTarget/qingxiushan/qingxiushan_plane");
  // A model named like a target: a leading '/' finds the root of that name.
  SceneObject* model = E().CreateObject("qingxiushan");
  EXPECT_EQ(E().Find("qingxiushan"), q);
  EXPECT_EQ(E().Find("/qingxiushan"), model);
  EXPECT_EQ(E().Find("/ImageTarget/qingxiushan"), q);
  // The object exists, but it is not a root, and the leading '/' ties the first name to the roots.
  EXPECT_EQ(E().Find("/qingxiushan_plane"), nullptr);
}

// Holders with no turn (a bare root, a canvas that is only an offset) pass poses through with
// the very bits of the full arithmetic: plain values, zeros of either sign, infinities, NaN
// and subnormals alike.
TEST_F(SceneGraph, PosesThroughHoldersWithoutATurnKeepTheirBits) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1e-40f is below the smallest normal float, so it is subnormal. The last point cancels the
  // offset {960, 540, 0} to zero in x and y.
  const Vector3 points[] = {{1.5f, -2.25f, 600},  {0, 0, 0},          {-0.0f, 1, -0.0f}, {inf, 1, 2}, {nan, 0, 1},
                            {1e-40f, -1e-40f, 7}, {-960, -540, -0.0f}};
  const Quaternion turns[] = {{-0.70393f, 0.03299f, 0.03275f, 0.70875f},
                              {0, 0, 0, 1},
                              {-0.0f, 0, -0.0f, 1},
                              {0.5f, -0.5f, 0.5f, 0.5f},
                              {nan, 0, 0, 1}};
  // The sign of a zero offset matters: -0 plus +0 is +0, but -0 plus -0 stays -0. Leaving out the
  // addition is therefore not the same as doing it.
  struct Holder {
    const char* name;
    Vector3 position;
  } holders[] = {{"bare", {0, 0, 0}}, {"offset", {960, 540, 0}}, {"negative zero", {-0.0f, 0, 0}}};
  for (const Holder& h : holders) {
    SceneObject* holder = E().CreateObject(h.name);
    holder->SetLocalPosition(h.position);
    SceneObject* item = E().CreateObject("item", holder);
    const Quaternion hr = holder->LocalRotation();
    for (const Vector3& p : points) {
      item->SetLocalPosition(p);
      const Vector3 world = hr * engine::Scale(holder->LocalScale(), p) + h.position;
      EXPECT_TRUE(engine::SameBits(item->Position(), world)) << h.name << " " << p.ToString();
      item->SetPosition(p);
      // The holder's scale is left out here, as the test never sets one.
      const Vector3 local = hr.Inverse() * (p - h.position);
      EXPECT_TRUE(engine::SameBits(item->LocalPosition(), local)) << h.name << " " << p.ToString();
    }
    for (const Quaternion& q : turns) {
      item->SetRotation(q);
      EXPECT_TRUE(engine::SameBits(item->LocalRotation(), (hr.Inverse() * q).Normalized()))
          << h.name << " " << q.ToString();
      // The local rotation was normalized when it was stored, so the world rotation is compared
      // with the product of the stored value and not with q, which may differ in the last bits.
      EXPECT_TRUE(engine::SameBits(item->Rotation(), hr * item->LocalRotation())) << h.name << " " << q.ToString();
    }
  }
}

}  // namespace
