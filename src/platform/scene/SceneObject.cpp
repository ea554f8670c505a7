#include "platform/scene/SceneObject.h"

#include "platform/scene/Engine.h"

namespace engine {

SceneObject::SceneObject(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  // Shown and hidden objects are what a user sees change; objects being built are not shown yet.
  if (!building_) {
    engine_->GetTrace().Emit("object.active", {TraceField("object", Path()), TraceField::Bool("active", active)});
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
  engine_->RefreshActivation(this);
}

Vector3 SceneObject::TransformPoint(Vector3 local) const {
  const Vector3 q = localRotation_ * Scale(localScale_, local) + localPosition_;
  return parent_ ? parent_->TransformPoint(q) : q;
}

Vector3 SceneObject::InverseTransformPoint(Vector3 world) const {
  Vector3 q = parent_ ? parent_->InverseTransformPoint(world) : world;
  q = localRotation_.Inverse() * (q - localPosition_);
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  return {div(q.x, localScale_.x), div(q.y, localScale_.y), div(q.z, localScale_.z)};
}

Vector3 SceneObject::Position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void SceneObject::SetPosition(Vector3 world) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

Quaternion SceneObject::Rotation() const { return parent_ ? parent_->Rotation() * localRotation_ : localRotation_; }

void SceneObject::SetRotation(Quaternion world) {
  localRotation_ = parent_ ? (parent_->Rotation().Inverse() * world).Normalized() : world.Normalized();
}

Vector3 SceneObject::LossyScale() const { return parent_ ? Scale(parent_->LossyScale(), localScale_) : localScale_; }

void SceneObject::Rotate(Vector3 axis, float degrees) {
  localRotation_ = (localRotation_ * Quaternion::AngleAxis(degrees, axis)).Normalized();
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
