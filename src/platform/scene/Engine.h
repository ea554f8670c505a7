// The engine: owns the scene graph, the frame loop, the clock, the timed tasks, the message
// broadcaster, the log, the trace, the preference store, the resources and the platform
// services, and loads scenes.
//
// One engine runs at a time; Engine::Current() reaches it from the app's static code (the
// shared application state is static by design). The program or the test that creates it
// destroys it; destroying it destroys every object.
//
// One frame (Step); the stages (FrameStage) are where the work of services, tools and tests
// runs, each hooked with AddFrameHook:
//   1. the clock advances; stages Input (input sampled, the back key traced), TrackerStart
//      (the tracker's started notice), CameraFrame (the vision tracker's camera frame),
//      FrameStart (the program's, tools' and tests' own);
//   2. components that became enabled since the last frame start (OnStart);
//   3. stage TrackerPoses (the targets take their observed poses);
//   4. the physics steps that fall due, each calling PhysicsStep;
//   5. components started since (OnStart), stage Gestures, then Update of every component;
//   6. stages Tweens, TrackerStatuses (status changes reported), Downloads (finished
//      transfers complete), then the timed tasks whose wait has ended (downloads completed by
//      then included);
//   7. AfterUpdate of every component;
//   8. stage GuiBegin, OnGui of every component (the immediate-mode GUI), stage GuiEnd;
//   9. end of frame: tasks waiting for it resume, deferred destroys happen, a requested scene
//      load takes place; stages EndOfFrame (the program's, tools' and tests' own: recording,
//      the timeline, checks) and SoundOut (the frame's sound to the device); the frame's
//      preference changes go to the preference file's writer thread, and a streamed trace to
//      its file.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Result.h"
#include "platform/base/Subscription.h"
#include "platform/base/Trace.h"
#include "platform/scene/Broadcaster.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/EngineSettings.h"
#include "platform/scene/ObjectTemplate.h"
#include "platform/scene/Preferences.h"
#include "platform/scene/Resources.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Service.h"
#include "platform/scene/Task.h"

namespace engine {

// The stages of a frame at which work outside the components runs, in the order they run (see
// the frame above): the one place that orders the per-frame work of the services. A service
// hooks its work to its stage when it is made and unhooks when it goes; hooks of one stage run
// in the order they were added. A new kind of per-frame work takes a stage of its own here.
enum class FrameStage : uint8_t {
  Input,            // Input: this frame's input sampled; the back key traced
  TrackerStart,     // ArTracker: the started notice
  CameraFrame,      // VisionArTracker: the camera frame seen (or the newest results taken)
  FrameStart,       // the program's, tools' and tests' own, at the start of the frame
  TrackerPoses,     // ArTracker: the targets take their observed poses (before physics)
  Gestures,         // GestureRecognizer: this frame's gestures (before Update)
  Tweens,           // TweenEngine: tweens advance (after Update)
  TrackerStatuses,  // ArTracker: status changes reported
  Downloads,        // Downloader: finished transfers complete (before the timed tasks)
  GuiBegin,         // Gui: before OnGui
  GuiEnd,           // Gui: after OnGui
  EndOfFrame,       // the program's, tools' and tests' own: recording, the timeline, checks
  SoundOut,         // the sound of the frame to the device (SdlAudioDevice)
};
inline constexpr size_t kFrameStages = static_cast<size_t>(FrameStage::SoundOut) + 1;

class Engine {
 public:
  explicit Engine(EngineSettings settings = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine* Current();

  const EngineSettings& Settings() const { return settings_; }
  int ScreenWidth() const { return settings_.screenWidth; }
  int ScreenHeight() const { return settings_.screenHeight; }
  void SetScreenSize(int width, int height);

  // ---- services -----------------------------------------------------------------------------
  // The engine provides no service of its own; InstallPlatform (platform/Platform.h) provides
  // the standard ones (input, GUI, physics, gestures, tweens), the program or the test the
  // others. No service appears because someone asked for it.
  // Hands a service to the engine under its interface type I; replaces an earlier one.
  template <class I>
  I* Provide(std::unique_ptr<I> service) {
    I* raw = service.get();
    services_[std::type_index(typeid(I))] = std::unique_ptr<Service>(std::move(service));
    return raw;
  }
  template <class I>
  I* Get() const {
    auto it = services_.find(std::type_index(typeid(I)));
    return it == services_.end() ? nullptr : static_cast<I*>(it->second.get());
  }
  // Get, for a user that cannot do its work without the service: when none was provided, an
  // error says which service `user` lacks (a log line and a "service.missing" event, once per
  // service and engine) and the answer is nullptr.
  template <class I>
  I* Require(std::string_view service, std::string_view user) {
    if (I* found = Get<I>()) return found;
    ReportMissing(std::type_index(typeid(I)), service, user);
    return nullptr;
  }
  // Runs `fn` at `stage` of every frame (after the hooks added to it before) until the
  // subscription goes. A hook may add hooks; one added to the stage that runs runs in it.
  Subscription AddFrameHook(FrameStage stage, std::function<void()> fn);

  // ---- objects ------------------------------------------------------------------------------
  // A new active object at the root (or under `parent`, at its local origin).
  SceneObject* CreateObject(std::string name = "New Object", SceneObject* parent = nullptr);
  // Removes the object (with its children) at the end of the frame.
  void Destroy(SceneObject* object);
  void Destroy(Component* component);
  // Removes it now: its Refs read as none at once; its memory lives to the end of the frame.
  void DestroyImmediate(SceneObject* object);
  void DestroyImmediate(Component* component);
  // Keeps a root object (the root of `object`) alive across scene loads.
  void KeepAcrossLoads(SceneObject* object);

  size_t RootCount() const { return roots_.size(); }
  SceneObject* Root(size_t i) const { return roots_[i].get(); }
  // An active object by name, or by path of names ("Canvas/ScenicImage") whose first name may
  // be any object's; depth first in scene order. A leading '/' anchors the path at the roots
  // ("/qingxiushan": the root object of that name).
  SceneObject* Find(std::string_view nameOrPath) const;
  // Like Find, inactive objects included.
  SceneObject* FindAny(std::string_view nameOrPath) const;
  SceneObject* FindWithTag(std::string_view tag) const;
  std::vector<SceneObject*> FindAllWithTag(std::string_view tag) const;
  // Every component of type T on active objects (or all), depth first in scene order.
  template <class T>
  std::vector<T*> FindComponents(bool includeInactive = false) const {
    std::vector<T*> out;
    ForEachObject([&](SceneObject& o) {
      if (includeInactive || o.ActiveInHierarchy()) o.GetComponents<T>(out);
    });
    return out;
  }
  template <class T>
  T* FindComponent(bool includeInactive = false) const {
    T* found = nullptr;
    ForEachObject([&](SceneObject& o) {
      if (!found && (includeInactive || o.ActiveInHierarchy())) found = o.GetComponent<T>();
    });
    return found;
  }
  // Visits every live object depth first in scene order; allocates nothing.
  template <class Fn>
  void ForEachObject(Fn&& fn) const {
    for (size_t i = 0; i < roots_.size(); ++i) Walk(*roots_[i], fn);
  }
  size_t ObjectCount() const;

  // ---- scenes and templates -------------------------------------------------------------------
  // Scenes made in code (tests, tools) by name; they are looked up before scene files.
  void RegisterScene(std::string name, std::function<void(Engine&)> build);
  // Loads at the end of this frame: every object not kept across loads is destroyed, the
  // scene's objects are made. A scene that fails to load leaves the running one in place.
  void LoadScene(std::string name);
  // Reads and parses a scene file on another thread for a load to come, so that the frame of
  // that load only builds the scene (the load waits for the reading if it is not done). The
  // file is read again at the load when it changed meanwhile; a scene made in code needs none.
  void ReadSceneAhead(std::string name);
  // Waits until every scene file being read ahead is read: a run on the simulated clock calls
  // it between frames, so that the disk looks as instant as the network (frames do not wait).
  void SettleReadAhead();
  // Loads at once; for start-up and tests.
  Status LoadSceneNow(std::string_view name);
  Status LoadSceneFromValue(std::shared_ptr<const Value> document, std::string name, std::string source);
  const std::string& ActiveSceneName() const { return activeScene_; }
  // Makes live objects from a template (at the root, or under `parent`); on any error nothing
  // is made and the error names the template's source and place.
  Result<SceneObject*> Instantiate(const ObjectTemplate& tmpl, SceneObject* parent = nullptr);

  // ---- frame --------------------------------------------------------------------------------
  void Step();
  void RunFrames(int frames);
  // Runs frames until at least `seconds` of game time have passed.
  void RunFor(float seconds);
  float Time() const { return static_cast<float>(static_cast<double>(nowMicros_) / 1e6); }
  int64_t TimeMicros() const { return nowMicros_; }
  float DeltaTime() const { return static_cast<float>(static_cast<double>(deltaMicros_) / 1e6); }
  float FixedDeltaTime() const { return settings_.fixedStep; }
  uint64_t FrameCount() const { return frame_; }
  Clock& GetClock() { return clock_; }
  void SetTargetFrameRate(int fps);
  int TargetFrameRate() const { return clock_.TargetFrameRate(); }
  // The wall time the last whole frame (Step) took on this thread: the engine's own cost, for
  // benchmarks and tools. Nothing in a frame reads it; game time is the clock's alone.
  std::chrono::nanoseconds LastFrameCost() const { return lastFrameCost_; }
  // The application asks to quit; the program's loop ends after this frame.
  void Quit();
  bool QuitRequested() const { return quit_; }

  // ---- subsystems -----------------------------------------------------------------------------
  TaskScheduler& Tasks() { return tasks_; }
  Broadcaster& Messages() { return messages_; }
  EngineLog& Log() { return log_; }
  Trace& GetTrace() { return trace_; }
  Preferences& Prefs() { return *prefs_; }
  Resources& GetResources() { return resources_; }
  ComponentRegistry& Registry() { return registry_; }
  const ComponentRegistry& Registry() const { return registry_; }

 private:
  friend class SceneObject;
  friend class Component;
  friend class SceneBuilder;

  SceneObject* NewObject(std::string name, SceneObject* parent, bool building);
  void AttachToParent(std::unique_ptr<SceneObject> obj, SceneObject* parent);
  std::unique_ptr<SceneObject> DetachFromParent(SceneObject* obj);
  void OnComponentAttached(Component* c);
  // Keeps tagged_ up to date: the live objects with a tag other than "Untagged".
  void OnTagChanged(SceneObject* o);
  void ForgetTag(SceneObject* o);
  void RefreshActivation(SceneObject* obj);
  void ActivateComponent(Component* c);
  void DeactivateComponent(Component* c);
  void QueueStart(Component* c);
  void RunPendingStarts();
  // OnDisable, when OnEnable ran and OnDisable has not.
  void CallOnDisable(Component* c);
  // Notes in the frame-step lists whether the component is started and enabled now.
  void UpdateLive(Component* c);
  // Puts a component that has just started into the frame-step lists, in creation order.
  void ListForSteps(Component* c);
  // The end of a component whose OnDisable and OnDestroy have run: its tasks end, its
  // listeners go, its Refs read as none, the frame loop no longer reaches it.
  void RetireComponent(Component* c);
  // With `detach` false the object stays in its parent's list (or the roots), dead, for the
  // caller to remove with others at once.
  void DestroySubtree(SceneObject* obj, bool detach = true);
  void DestroyComponentNow(Component* c);
  void ProcessDeferredDestroys();
  void UnloadSceneObjects();
  void ReportMissing(std::type_index type, std::string_view service, std::string_view user);
  void RunStage(FrameStage stage) { stages_[static_cast<size_t>(stage)].Call(); }
  void Stamp();
  template <class Fn>
  void ForEachLive(Component::FrameStep step, Fn&& fn);
  void CompactStepLists();
  template <class Fn>
  static void Walk(SceneObject& o, Fn& fn) {
    if (!o.IsAlive()) return;
    fn(o);
    for (size_t i = 0; i < o.children_.size(); ++i) Walk(*o.children_[i], fn);
  }

  EngineSettings settings_;
  Clock clock_;
  Trace trace_;
  EngineLog log_;
  Broadcaster messages_;
  TaskScheduler tasks_;
  ComponentRegistry registry_;
  Resources resources_;
  std::unique_ptr<Preferences> prefs_;
  std::map<std::type_index, std::unique_ptr<Service>> services_;
  std::vector<std::type_index> missingReported_;
  HookList<> stages_[kFrameStages];

  ObjectList roots_;
  // The live objects that carry a tag other than "Untagged", in no order: a tag lookup looks
  // at these first and walks the scene only when several match.
  std::vector<SceneObject*> tagged_;
  // Per frame step, the started components that may take part in it, in creation order (a
  // component joins when it starts, which is never during a step); one found to leave the step
  // empty leaves its list. Beside each, its creation number and whether it is enabled now, so
  // that the loop passes over the others without reaching into them. Nulls are compacted at
  // the end of the frame.
  struct StepList {
    std::vector<Component*> components;
    std::vector<uint64_t> sequence;
    std::vector<uint8_t> live;
  };
  StepList steps_[Component::kFrameSteps];
  uint64_t nextSequence_ = 0;
  std::vector<Ref<Component>> pendingStarts_;
  std::vector<Ref<Component>> startScratch_;
  std::vector<ObjectRef> deferredObjects_;
  std::vector<Ref<Component>> deferredComponents_;
  // The round being destroyed; swapped with the lists above, so both keep their storage.
  std::vector<ObjectRef> destroyingObjects_;
  std::vector<Ref<Component>> destroyingComponents_;
  std::vector<std::unique_ptr<SceneObject>> graveyard_;
  // Lists that the walks of activation and destruction reuse, one per nesting level (a
  // callback may start another walk), so that a walk allocates nothing once they have grown.
  template <class T>
  struct Scratch {
    std::deque<std::vector<T>> levels;
    size_t depth = 0;
  };
  Scratch<std::pair<SceneObject*, bool>> activationScratch_;
  Scratch<SceneObject*> destroyScratch_;
  std::vector<std::unique_ptr<Component>> componentGraveyard_;
  bool stepsDirty_ = false;

  std::map<std::string, std::function<void(Engine&)>, std::less<>> codeScenes_;
  struct SceneReadAhead {
    std::string path;
    std::future<std::pair<files::FileStamp, Result<Value>>> document;  // the stamp before the reading
  };
  std::map<std::string, SceneReadAhead, std::less<>> readAhead_;
  std::string activeScene_;
  std::string pendingScene_;
  bool scenePending_ = false;

  int64_t nowMicros_ = 0;
  int64_t deltaMicros_ = 0;
  int64_t fixedMicros_ = 0;
  uint64_t frame_ = 0;
  std::chrono::nanoseconds lastFrameCost_{0};
  bool quit_ = false;
  bool inFrame_ = false;
};

}  // namespace engine
