#include "platform/scene/SceneObject.h"

#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"

namespace engine {

SceneObject::SceneObject(Engine& engine, std::string name)
    : poseVersion_(++clock_), engine_(&engine), name_(std::move(name)) {}

void SceneObject::MarkChildrenMoved() {
  // Depth first over the settled part of the subtree: an object that is not settled has no
  // settled descendant (settling settles the ancestors first), so the walk stops there.
  SceneObject* pending[64];
  int n = 0;
  pending[n++] = this;
  while (n > 0) {
    SceneObject* o = pending[--n];
    for (const auto& c : o->children_) {
      if (!c->settled_) continue;
      c->settled_ = c->keepsPosition_ = c->keepsRotation_ = false;
      if (c->children_.empty()) continue;
      if (n == 64) {
        c->MarkChildrenMoved();
      } else {
        pending[n++] = c.get();
      }
    }
  }
}

void SceneObject::SettleChain() const {
  // The unsettled part of the chain, settled from the top down (a deep one by parts).
  const SceneObject* chain[32];
  int n = 0;
  const SceneObject* at = this;
  for (; at && !at->settled_ && n < 32; at = at->parent_) chain[n++] = at;
  if (at && !at->settled_) at->SettleChain();
  while (n > 0) {
    const SceneObject* o = chain[--n];
    o->depth_ = o->parent_ ? o->parent_->depth_ + 1 : 1;
    o->worldVersion_ = ++clock_;
    o->settled_ = true;
  }
}

SceneObject::~SceneObject() {
  // UINT32_MAX means the object is not in the engine's tagged list, so there is nothing to take
  // out.
  if (taggedIndex_ != UINT32_MAX) engine_->ForgetTag(this);
}

void SceneObject::SetTag(std::string tag) {
  tag_ = std::move(tag);
  engine_->OnTagChanged(this);
  Camera::NoteTagChanged();
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  // Shown and hidden objects are what a user sees change; objects being built are not shown yet.
  if (!building_) {
    engine_->GetTrace().Emit(kinds::kObjectActive, {TraceField("object", Path()), TraceField::Bool("active", active)});
  }
  engine_->RefreshActivation(this);
}

SceneObject* SceneObject::FindChild(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->IsAlive() && c->name_ == name) return c.get();
  }
  return nullptr;
}

// Empty parts and "." are skipped, so "/Body//./Plate" finds the same object as "Body/Plate", and
// an empty path gives this object. At each level the first living child of that name is taken,
// with no return to try a namesake.
SceneObject* SceneObject::FindPath(std::string_view path) const {
  const SceneObject* at = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") {
      at = at->FindChild(part);
      if (!at) return nullptr;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return const_cast<SceneObject*>(at);
}

bool SceneObject::IsAncestorOf(const SceneObject* other) const {
  for (const SceneObject* p = other ? other->parent_ : nullptr; p; p = p->parent_) {
    if (p == this) return true;
  }
  return false;
}

std::string SceneObject::Path() const {
  if (!parent_) return name_;
  return parent_->Path() + "/" + name_;
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorldPose) {
  if (parent == parent_) return;
  // A cycle would leave the walks up the parent chain without an end. IsAncestorOf is false for
  // the object itself, hence the separate test.
  if (parent && (parent == this || IsAncestorOf(parent))) {
    LogError("cannot make " + Path() + " a child of its own descendant " + parent->Path());
    return;
  }
  // The world pose has to be read before detaching, while the old parent chain still defines it.
  const Vector3 wp = Position();
  const Quaternion wr = Rotation();
  const Vector3 ws = LossyScale();
  auto self = engine_->DetachFromParent(this);
  engine_->AttachToParent(std::move(self), parent);
  if (keepWorldPose) {
    if (parent) {
      localPosition_ = parent->InverseTransformPoint(wp);
      localRotation_ = (parent->Rotation().Inverse() * wr).Normalized();
      const Vector3 ps = parent->LossyScale();
      // World scale 6 under a parent scale of 2 gives a local 3. A parent factor of 0 cannot be
      // undone and gives 0 instead of infinity.
      auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
      localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
    } else {
      localPosition_ = wp;
      localRotation_ = wr;
      localScale_ = ws;
    }
  }
  PoseChanged();  // another parent: another world pose, whether or not the local one changed
  engine_->RefreshActivation(this);
}

namespace {

// Calls fn on every object from the root down to `o`: the order in which the parent chain's
// transforms combine. Iterative (a chain of 32 in a local array, a deeper one by parts).
template <class Fn>
void FromRootDown(const SceneObject* o, Fn& fn) {
  const SceneObject* chain[32];
  int n = 0;
  const SceneObject* at = o;
  for (; at && n < 32; at = at->Parent()) chain[n++] = at;
  // For a chain of 40, the array holds the lowest 32; the 8 nearest the root are visited first by
  // this call, then the array is read backwards.
  if (at) FromRootDown(at, fn);
  while (n > 0) fn(*chain[--n]);
}

}  // namespace

Vector3 SceneObject::InverseTransformPointDeep(Vector3 world) const {
  const SceneObject* chain[32];
  int n = 0;
  const SceneObject* at = this;
  for (; at && n < 32; at = at->parent_) chain[n++] = at;
  Vector3 q = at ? at->InverseTransformPointDeep(world) : world;
  while (n > 0) q = chain[--n]->ToLocal(q);
  return q;
}

void SceneObject::KeepPosition() const {
  Settle();
  worldPosition_ = parent_->TransformPoint(localPosition_);
  keepsPosition_ = true;
}

void SceneObject::KeepRotation() const {
  Settle();
  const Quaternion p = parent_->Rotation();
  // A parent without a turn leaves a plain rotation as it is, as the product would.
  worldRotation_ = IsExactIdentity(p) && IsPlain(localRotation_) ? localRotation_ : p * localRotation_;
  keepsRotation_ = true;
}

Vector3 SceneObject::LossyScale() const {
  if (!parent_) return localScale_;
  bool first = true;
  Vector3 s;
  auto step = [&](const SceneObject& o) {
    s = first ? o.localScale_ : Scale(s, o.localScale_);
    first = false;
  };
  FromRootDown(this, step);
  return s;
}

void SceneObject::Rotate(Vector3 axis, float degrees) {
  SetLocal(localRotation_, (localRotation_ * Quaternion::AngleAxis(degrees, axis)).Normalized());
}

void SceneObject::LookAt(Vector3 worldPoint, Vector3 worldUp) {
  const Vector3 dir = worldPoint - Position();
  // Closer than about 1e-6 units there is no usable direction, so the rotation stays.
  if (dir.SqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(dir, worldUp));
}

// Takes ownership. The back pointer and list entry are set before the engine is told, so it sees a
// fully attached component.
Component* SceneObject::Attach(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->object_ = this;
  components_.push_back(std::move(component));
  engine_->OnComponentAttached(c);
  return c;
}

// Only the root's flag counts; one set on a child has no effect here.
bool SceneObject::KeptAcrossLoads() const {
  const SceneObject* root = this;
  while (root->parent_) root = root->parent_;
  return root->kept_;
}

}  // namespace engine
