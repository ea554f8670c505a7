/*
 * Passes a component's enabling and timed-task requests on to the engine, which it reaches through
 * its object. Most methods therefore check for an object first and do little or nothing without
 * one.
 */
#include "platform/scene/Component.h"

#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace engine {

Engine& Component::GetEngine() const { return object_->GetEngine(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Unattached or being destroyed, a component only records the flag, and no callback runs.
  if (!object_ || destroying_) return;
  Engine& e = GetEngine();
  if (enabled) {
    e.ActivateComponent(this);
  } else {
    e.CallOnDisable(this);
  }
}

bool Component::IsActiveAndEnabled() const { return enabledCalled_; }

TaskHandle Component::StartTask(Task task) {
  if (!IsAlive() || destroying_ || !object_) return {};
  if (!object_->ActiveInHierarchy()) {
    // Only the object's activity matters here: a disabled component on an active object may still
    // start tasks.
    LogError("a task cannot start on " + ToString() + ": its object " + object_->Path() + " is inactive");
    return {};
  }
  return GetEngine().Tasks().Start(this, std::move(task));
}

void Component::StopTask(TaskHandle& handle) {
  if (object_) GetEngine().Tasks().Stop(handle);
  // The caller's handle is cleared even when there was no scheduler to ask.
  handle = {};
}

void Component::StopAllTasks() {
  if (object_) GetEngine().Tasks().StopAll(this);
}

bool Component::IsTaskRunning(TaskHandle handle) const { return object_ && GetEngine().Tasks().IsRunning(handle); }

std::string Component::ToString() const {
  const std::string type = typeName_.empty() ? "Component" : typeName_;
  return (object_ ? object_->Name() : std::string("?")) + " (" + type + ")";
}

}  // namespace engine
