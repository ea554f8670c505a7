#include "platform/scene/SceneObject.h"

#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"

namespace engine {

SceneObject::SceneObject(Engine& engine, std::string name)
    : engine_(&engine), poseVersion_(++engine.poseClock_), name_(std::move(name)) {}

void SceneObject::PoseChanged() { poseVersion_ = ++engine_->poseClock_; }

SceneObject::~SceneObject() {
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
  if (parent && (parent == this || IsAncestorOf(parent))) {
    LogError("cannot make " + Path() + " a child of its own descendant " + parent->Path());
    return;
  }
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
  if (at) FromRootDown(at, fn);
  while (n > 0) fn(*chain[--n]);
}

// Division by a scale factor: 0 for a factor of 0, and no division for a factor of 1 (the same
// value, without the division's latency in the common case).
float DivideByScale(float a, float b) {
  if (b == 1.0f) return a;
  return b == 0 ? 0.0f : a / b;
}

}  // namespace

Vector3 SceneObject::TransformPoint(Vector3 local) const {
  Vector3 p = local;
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (o->OnlyOffset() && IsPlain(p)) {
      p = p + o->localPosition_;
    } else {
      p = o->localRotation_ * Scale(o->localScale_, p) + o->localPosition_;
    }
  }
  return p;
}

Vector3 SceneObject::InverseTransformPoint(Vector3 world) const {
  Vector3 q = world;
  auto step = [&q](const SceneObject& o) {
    if (o.OnlyOffset()) {
      // Unit scale: the divisions below leave the difference as it is.
      if (const Vector3 d = q - o.localPosition_; IsPlain(d)) {
        q = d;
        return;
      }
    }
    q = o.localRotation_.Inverse() * (q - o.localPosition_);
    q = {DivideByScale(q.x, o.localScale_.x), DivideByScale(q.y, o.localScale_.y), DivideByScale(q.z, o.localScale_.z)};
  };
  FromRootDown(this, step);
  return q;
}

Vector3 SceneObject::Position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void SceneObject::SetPosition(Vector3 world) {
  SetLocal(localPosition_, parent_ ? parent_->InverseTransformPoint(world) : world);
}

Quaternion SceneObject::Rotation() const {
  if (!parent_) return localRotation_;
  bool first = true;
  Quaternion q;
  auto step = [&](const SceneObject& o) {
    q = first ? o.localRotation_ : q * o.localRotation_;
    first = false;
  };
  FromRootDown(this, step);
  return q;
}

void SceneObject::SetRotation(Quaternion world) {
  if (!parent_) {
    SetLocal(localRotation_, world.Normalized());
    return;
  }
  const Quaternion p = parent_->Rotation();
  SetLocal(localRotation_, (IsExactIdentity(p) && IsPlain(world) ? world : p.Inverse() * world).Normalized());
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
  if (dir.SqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(dir, worldUp));
}

Component* SceneObject::Attach(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->object_ = this;
  components_.push_back(std::move(component));
  engine_->OnComponentAttached(c);
  return c;
}

bool SceneObject::KeptAcrossLoads() const {
  const SceneObject* root = this;
  while (root->parent_) root = root->parent_;
  return root->kept_;
}

}  // namespace engine
