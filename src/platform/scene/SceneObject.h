// A scene object: a named node of the scene graph with a pose, an active flag and components.
//
// Objects are made by Engine::CreateObject, by scene loading and by instantiating templates,
// and owned by the engine (a root) or by their parent. Engine::Destroy removes one at the end of
// the frame, Engine::DestroyImmediate at once; either way every Ref to it reads as none from
// the moment it is destroyed. Poses: the local position, rotation and scale are stored; world
// values are derived through the parent chain when asked for and kept until the object or an
// ancestor moves (a move marks the object and its descendants that kept theirs), so asking
// again costs nothing. A kept value has the bits of the derivation it stands for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/base/BitCast.h"
#include "platform/base/BlockPool.h"
#include "platform/base/Quaternion.h"
#include "platform/base/Ref.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"

namespace engine {

class Engine;
class SceneObject;

// The objects an object or the engine owns, in order.
using ObjectList = std::vector<std::unique_ptr<SceneObject>, PoolAllocator<std::unique_ptr<SceneObject>>>;

class SceneObject : public Referenceable {
 public:
  ~SceneObject() override;

  Engine& GetEngine() const { return *engine_; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag);
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int Layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  // Own flag, and whether this object and all its ancestors are active.
  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  SceneObject* Parent() const { return parent_; }
  size_t ChildCount() const { return children_.size(); }
  SceneObject* Child(size_t i) const { return children_[i].get(); }
  // The first direct child with this name, active or not; nullptr if none.
  SceneObject* FindChild(std::string_view name) const;
  // A descendant reached by a relative path of child names ("Body/Plate").
  SceneObject* FindPath(std::string_view path) const;
  // Makes this a child of `parent` (nullptr: a root) at the end of its children. With
  // keepWorldPose the world position, rotation and (as far as it can be) scale stay.
  void SetParent(SceneObject* parent, bool keepWorldPose = true);
  bool IsAncestorOf(const SceneObject* other) const;
  // "ImageTarget/qingxiushan": the names from the root down.
  std::string Path() const;

  Vector3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p) { SetLocal(localPosition_, p); }
  Quaternion LocalRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q) { SetLocal(localRotation_, q.Normalized()); }
  Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocal(localRotation_, Quaternion::Euler(e)); }
  Vector3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vector3 s) { SetLocal(localScale_, s); }
  // Changes, to a value no object of the engine has had before, whenever the local position,
  // rotation or scale changes in any bit or the object moves to another parent; a write of the
  // same value leaves it. Anything worked out from world poses can be kept while the versions of
  // the objects it read hold (PoseStamp).
  uint64_t PoseVersion() const { return poseVersion_; }

  Vector3 Position() const;
  void SetPosition(Vector3 world);
  Quaternion Rotation() const;
  void SetRotation(Quaternion world);
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  // SetPosition and SetRotation in one: the same local pose, one change.
  void SetPositionAndRotation(Vector3 position, Quaternion rotation);
  // The product of the scales down the parent chain (exact without rotated non-uniform scale).
  Vector3 LossyScale() const;

  Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
  Vector3 Right() const { return Rotation() * Vector3::Right(); }
  Vector3 Up() const { return Rotation() * Vector3::Up(); }

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  Vector3 TransformDirection(Vector3 local) const { return Rotation() * local; }
  // Moves by `v` along the object's own axes (rotation only, scale not applied).
  void Translate(Vector3 v) { SetPosition(Position() + Rotation() * v); }
  // Turns about the object's own `axis` by `degrees`.
  void Rotate(Vector3 axis, float degrees);
  // Turns so that the forward axis points at `worldPoint`.
  void LookAt(Vector3 worldPoint, Vector3 worldUp = Vector3::Up());

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    return static_cast<T*>(Attach(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  Component* Attach(std::unique_ptr<Component> component);

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get()); t && t->IsAlive()) return t;
    }
    return nullptr;
  }
  template <class T>
  void GetComponents(std::vector<T*>& out) const {
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get()); t && t->IsAlive()) out.push_back(t);
    }
  }
  // This object first, then its active descendants depth first.
  template <class T>
  T* GetComponentInChildren() const {
    if (T* t = GetComponent<T>()) return t;
    for (const auto& child : children_) {
      if (!child->ActiveInHierarchy()) continue;
      if (T* t = child->GetComponentInChildren<T>()) return t;
    }
    return nullptr;
  }
  size_t ComponentCount() const { return components_.size(); }
  Component* ComponentAt(size_t i) const { return components_[i].get(); }

  bool KeptAcrossLoads() const;
  // The object's text form in logs: its name.
  const std::string& ToString() const { return name_; }

 private:
  friend class Engine;
  friend class SceneBuilder;
  friend class PoseStamp;
  explicit SceneObject(Engine& engine, std::string name);
  // No turn and unit scale, to the bit: the pose is only an offset (see IsPlain).
  // Stores a local pose part, and marks the pose changed when a bit of it did.
  template <class T>
  void SetLocal(T& part, T value) {
    if (SameBits(part, value)) return;
    part = value;
    PoseChanged();
  }
  void PoseChanged() {
    poseVersion_ = ++clock_;
    offsetOnly_ = OnlyOffset();
    if (settled_) MarkMoved();
  }
  // The world pose of this object and its descendants may have changed: those that kept what
  // they had worked out forget it.
  void MarkMoved() {
    settled_ = keepsPosition_ = keepsRotation_ = false;
    if (!children_.empty()) MarkChildrenMoved();
  }
  void MarkChildrenMoved();
  // Makes this object's world version and depth current (and its ancestors' first): a value no
  // object had before, which stays until the object or an ancestor moves.
  void Settle() const {
    if (settled_) return;
    if (parent_ && !parent_->settled_) {
      SettleChain();
      return;
    }
    depth_ = parent_ ? parent_->depth_ + 1 : 1;
    worldVersion_ = ++clock_;
    settled_ = true;
  }
  void SettleChain() const;
  // Pose and world versions: a value no object had before.
  static inline thread_local uint64_t clock_ = 0;
  void KeepPosition() const;
  void KeepRotation() const;
  // The local rotation that gives the world rotation `world`.
  Quaternion LocalRotationFor(Quaternion world) const;
  // InverseTransformPoint for a chain deeper than its array: the part above first.
  Vector3 InverseTransformPointDeep(Vector3 world) const;
  // This object's own step of InverseTransformPoint: a world-side point into its local space.
  Vector3 ToLocal(Vector3 q) const;
  bool OnlyOffset() const {
    constexpr uint32_t kOne = 0x3f800000u;
    return IsExactIdentity(localRotation_) && std::bit_cast<uint32_t>(localScale_.x) == kOne &&
           std::bit_cast<uint32_t>(localScale_.y) == kOne && std::bit_cast<uint32_t>(localScale_.z) == kOne;
  }

  // What the engine's walks over many objects read (the lifecycle, the graph, the pose) comes
  // first, so that a walk touches the object's first lines only; the pose, local and world,
  // lies in the two lines after the header.
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool kept_ = false;
  bool destroying_ = false;
  bool building_ = false;  // being instantiated: no lifecycle calls yet
  // The world pose kept: settled (world version and depth current), and which values are kept.
  mutable bool settled_ = false;
  mutable bool keepsPosition_ = false;
  mutable bool keepsRotation_ = false;
  bool offsetOnly_ = true;  // OnlyOffset(), kept with every change of the local pose
  SceneObject* parent_ = nullptr;
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::One();
  mutable uint32_t depth_ = 0;  // objects from here to the root, this one included (while settled)
  mutable Vector3 worldPosition_;
  mutable Quaternion worldRotation_;
  mutable uint64_t worldVersion_ = 0;
  ObjectList children_;
  uint64_t poseVersion_;
  Engine* engine_;
  uint32_t taggedIndex_ = UINT32_MAX;  // its place in the engine's list of tagged objects
  std::vector<std::unique_ptr<Component>, PoolAllocator<std::unique_ptr<Component>>> components_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
};

// The pose maths, inline: every tracked target's frame goes through them, and the values stay
// in registers between the steps.

inline Vector3 SceneObject::Position() const {
  if (!parent_) return localPosition_;
  if (!keepsPosition_) KeepPosition();
  return worldPosition_;
}

// The product of the local rotations from the root down, one parent at a time: the parent's kept
// rotation times the local one is the product of the whole chain, to the bit.
inline Quaternion SceneObject::Rotation() const {
  if (!parent_) return localRotation_;
  if (!keepsRotation_) KeepRotation();
  return worldRotation_;
}

[[gnu::always_inline]] inline void SceneObject::SetPosition(Vector3 world) {
  SetLocal(localPosition_, parent_ ? parent_->InverseTransformPoint(world) : world);
}

[[gnu::always_inline]] inline Quaternion SceneObject::LocalRotationFor(Quaternion world) const {
  if (!parent_) return world.Normalized();
  const Quaternion p = parent_->Rotation();
  return (IsExactIdentity(p) && IsPlain(world) ? world : p.Inverse() * world).Normalized();
}

[[gnu::always_inline]] inline void SceneObject::SetRotation(Quaternion world) {
  SetLocal(localRotation_, LocalRotationFor(world));
}

inline void SceneObject::SetPositionAndRotation(Vector3 position, Quaternion rotation) {
  const Vector3 p = parent_ ? parent_->InverseTransformPoint(position) : position;
  const Quaternion q = LocalRotationFor(rotation);
  if (SameBits(localPosition_, p) && SameBits(localRotation_, q)) return;
  localPosition_ = p;
  localRotation_ = q;
  PoseChanged();
}

[[gnu::always_inline]] inline Vector3 SceneObject::TransformPoint(Vector3 local) const {
  Vector3 p = local;
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (o->offsetOnly_ && IsPlain(p)) {
      p = p + o->localPosition_;
    } else {
      p = o->localRotation_ * Scale(o->localScale_, p) + o->localPosition_;
    }
  }
  return p;
}

[[gnu::always_inline]] inline Vector3 SceneObject::ToLocal(Vector3 q) const {
  if (offsetOnly_) {
    // Unit scale: the divisions below leave the difference as it is.
    if (const Vector3 d = q - localPosition_; IsPlain(d)) return d;
  }
  // Division by a scale factor: 0 for a factor of 0, and no division for a factor of 1 (the
  // same value, without the division's latency in the common case).
  auto divide = [](float a, float b) {
    if (b == 1.0f) return a;
    return b == 0 ? 0.0f : a / b;
  };
  q = localRotation_.Inverse() * (q - localPosition_);
  return {divide(q.x, localScale_.x), divide(q.y, localScale_.y), divide(q.z, localScale_.z)};
}

// From the root down: the order in which the chain's transforms combine. A chain of up to four
// in a local array; a deeper one by parts.
[[gnu::always_inline]] inline Vector3 SceneObject::InverseTransformPoint(Vector3 world) const {
  const SceneObject* chain[4];
  int n = 0;
  for (const SceneObject* at = this; at; at = at->parent_) {
    if (n == 4) return InverseTransformPointDeep(world);
    chain[n++] = at;
  }
  Vector3 q = world;
  while (n > 0) q = chain[--n]->ToLocal(q);
  return q;
}

}  // namespace engine
