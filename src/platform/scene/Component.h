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
// it does. A component that leaves PhysicsStep, Update, AfterUpdate or OnGui as they are here
// (empty) is called for it once and then no more: the engine keeps, per step, only the
// started components that take part in it, in the order they were created.
#pragma once

#include <cstdint>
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
  // The bodies here only note that the component has no such step.
  virtual void PhysicsStep() { idleSteps_ |= StepBit(FrameStep::PhysicsStep); }
  virtual void Update() { idleSteps_ |= StepBit(FrameStep::Update); }
  virtual void AfterUpdate() { idleSteps_ |= StepBit(FrameStep::AfterUpdate); }
  virtual void OnGui() { idleSteps_ |= StepBit(FrameStep::OnGui); }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

 private:
  friend class Engine;
  friend class SceneObject;
  friend class ComponentRegistry;
  friend class SceneBuilder;
  friend class TaskScheduler;
  friend class Broadcaster;

  // The per-frame steps the engine calls on every component that takes part in them.
  enum class FrameStep : uint8_t { PhysicsStep, Update, AfterUpdate, OnGui };
  static constexpr int kFrameSteps = 4;
  static constexpr uint8_t StepBit(FrameStep step) { return static_cast<uint8_t>(1u << static_cast<unsigned>(step)); }

  SceneObject* object_ = nullptr;
  TaskList tasks_;  // the timed tasks it owns (the scheduler's)
  // The first of its message listeners (the broadcaster's; mutable, as listeners are
  // registered under a const owner).
  mutable uint32_t firstListener_ = UINT32_MAX;
  std::string typeName_;
  bool enabled_ = true;
  bool created_ = false;        // OnCreate ran
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not
  bool started_ = false;
  bool startQueued_ = false;
  bool destroying_ = false;
  uint8_t idleSteps_ = 0;  // steps it was found to leave empty
  uint64_t sequence_ = 0;  // the order of creation (attachment), the order of every frame step
  // Its place in the engine's list of each step, once it has started.
  uint32_t stepIndex_[kFrameSteps] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
};

}  // namespace engine
