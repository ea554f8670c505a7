// A component: behaviour attached to a scene object and called by the engine's frame loop.
//
// Components are created by SceneObject::AddComponent (or by a scene file through the
// ComponentRegistry) and owned by their object; Engine::Destroy removes them. The engine calls:
//
//   OnCreate     once, when the object is (or first becomes) active in the hierarchy, also
//                when the component itself is disabled;
//   OnEnable     after OnCreate and whenever the component becomes enabled and active;
//   OnStart      once, before the first frame call, the first time it is enabled and active
//                (a component added during a frame starts at the beginning of the next one);
//   PhysicsStep  each fixed physics step (0.02 s by default), while enabled and active;
//   Update       each frame, while enabled and active;
//   AfterUpdate  each frame after the timed tasks, while enabled and active;
//   OnGui        each frame when the immediate-mode GUI is drawn, while enabled and active;
//   OnDisable    when it stops being enabled and active;
//   OnDestroy    when it or its object is destroyed, if OnCreate ran.
//
// Disabling a component does not stop its timed tasks; deactivating its object or destroying
// it does.
#pragma once

#include <string>

#include "platform/base/Ref.h"
#include "platform/scene/Task.h"

namespace engine {

class Engine;
class SceneObject;

class Component : public Referenceable {
 public:
  Component() = default;
  ~Component() override = default;

  SceneObject& Object() const { return *object_; }
  Engine& GetEngine() const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;

  // Timed tasks owned by this component (see Task.h). Starting a task on a component whose
  // object is inactive logs an error and runs nothing.
  TaskHandle StartTask(Task task);
  void StopTask(TaskHandle& handle);
  void StopAllTasks();
  bool IsTaskRunning(TaskHandle handle) const;

  // The registered type name, for logs and scene files ("UIControl"); empty if unregistered.
  const std::string& TypeName() const { return typeName_; }
  std::string ToString() const;

 protected:
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  virtual void PhysicsStep() {}
  virtual void Update() {}
  virtual void AfterUpdate() {}
  virtual void OnGui() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

 private:
  friend class Engine;
  friend class SceneObject;
  friend class ComponentRegistry;
  friend class SceneBuilder;

  SceneObject* object_ = nullptr;
  std::string typeName_;
  bool enabled_ = true;
  bool created_ = false;        // OnCreate ran
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not
  bool started_ = false;
  bool startQueued_ = false;
  bool destroying_ = false;
  size_t updateIndex_ = 0;
};

}  // namespace engine
