/*
 * Keeps the tree of scene objects, drives their components through their life and runs the frame.
 * An object's active flag follows from its parents, and changes to it lead to OnCreate, OnEnable
 * and OnDisable; enabled components queue for their start, and a start enters them in the per-step
 * lists that Step walks. Destroyed objects and components are marked dead at once but stay in
 * memory in the graveyards until the frame ends, so pointers held by running loops and callbacks
 * remain usable. Deferred destroys and scene changes wait until the frame's component calls are
 * done.
 */
#include "platform/scene/Engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>

#include "platform/base/Files.h"

namespace engine {

namespace {
Engine* g_current = nullptr;
}

Engine* Engine::Current() { return g_current; }

Engine::Engine(EngineSettings settings)
    : settings_(std::move(settings)), clock_(settings_.frameStep, settings_.realTime), log_(trace_), messages_(trace_) {
  assert(g_current == nullptr && "one engine at a time");
  g_current = this;
  // The deferred destroys and the round being destroyed swap lists: with room in both from the
  // start, no destroy of a steady frame allocates.
  deferredObjects_.reserve(16);
  destroyingObjects_.reserve(16);
  deferredComponents_.reserve(16);
  destroyingComponents_.reserve(16);
  EngineLog::SetCurrent(&log_);
  log_.SetEcho(settings_.echoLog);
  files::CreateDirectories(settings_.persistentDataPath);
  // A crash between a whole-file write and its rename leaves the temporary file behind.
  for (const std::string& stale : files::RemoveStaleTemporaries(settings_.persistentDataPath)) {
    trace_.Emit(kinds::kFilesSwept, {TraceField("path", stale)});
  }
  prefs_ = std::make_unique<Preferences>(files::JoinPath(settings_.persistentDataPath, "preferences.json"), trace_);
  for (auto& list : steps_) {
    list.components.reserve(256);
    list.sequence.reserve(256);
    list.live.reserve(256);
  }
}

// OnDestroy may create new roots, so the loop runs until none is left. The log stays current
// through the last preference write.
Engine::~Engine() {
  // Objects first (their OnDestroy may still use services), then tasks, then services.
  while (!roots_.empty()) DestroySubtree(roots_.back().get());
  tasks_.Clear();
  graveyard_.clear();
  componentGraveyard_.clear();
  services_.clear();
  // Every preference change on disk while the log can still tell of a failed write.
  prefs_->Flush();
  EngineLog::SetCurrent(nullptr);
  g_current = nullptr;
}

void Engine::SetScreenSize(int width, int height) {
  settings_.screenWidth = width;
  settings_.screenHeight = height;
}

void Engine::ReportMissing(std::type_index type, std::string_view service, std::string_view user) {
  // Reported once per service type, so a second user of the same missing service adds no message.
  if (std::find(missingReported_.begin(), missingReported_.end(), type) != missingReported_.end()) return;
  missingReported_.push_back(type);
  log_.Write(LogLevel::Error, "no " + std::string(service) + " was provided to the engine: " + std::string(user) +
                                  " goes on without it");
  trace_.Emit(kinds::kServiceMissing,
              {TraceField("service", std::string(service)), TraceField("user", std::string(user))});
}

Subscription Engine::AddFrameHook(FrameStage stage, std::function<void()> fn) {
  return stages_[static_cast<size_t>(stage)].Add(std::move(fn));
}

// Must follow the update of frame_ and nowMicros_, so that trace records and tasks of this frame
// carry its own time. The trace takes seconds: 1500000 microseconds become 1.5.
void Engine::Stamp() {
  trace_.SetStamp(frame_, static_cast<double>(nowMicros_) / 1e6);
  tasks_.SetClock(nowMicros_, frame_);
}

// ---- objects --------------------------------------------------------------------------------

SceneObject* Engine::NewObject(std::string name, SceneObject* parent, bool building) {
  std::unique_ptr<SceneObject> obj(new SceneObject(*this, std::move(name)));
  SceneObject* raw = obj.get();
  raw->building_ = building;
  AttachToParent(std::move(obj), parent);
  if (!building) RefreshActivation(raw);
  return raw;
}

SceneObject* Engine::CreateObject(std::string name, SceneObject* parent) {
  // A child of an object under construction is under construction too, so it cannot become active
  // ahead of its parent.
  return NewObject(std::move(name), parent, parent ? parent->building_ : false);
}

// Changes the links alone; activation is the caller's task.
void Engine::AttachToParent(std::unique_ptr<SceneObject> obj, SceneObject* parent) {
  obj->parent_ = parent;
  if (parent) {
    parent->children_.push_back(std::move(obj));
  } else {
    roots_.push_back(std::move(obj));
  }
}

// The caller receives ownership and must store the pointer, or the object and its subtree are
// deleted on the spot.
std::unique_ptr<SceneObject> Engine::DetachFromParent(SceneObject* obj) {
  auto& list = obj->parent_ ? obj->parent_->children_ : roots_;
  // From the back: the engine's end takes the roots from the back, and a re-parented object is
  // most often a recent one.
  auto it = std::find_if(list.rbegin(), list.rend(), [obj](const auto& p) { return p.get() == obj; });
  assert(it != list.rend());
  std::unique_ptr<SceneObject> owned = std::move(*it);
  // A reverse iterator's base lies one element further on. In [A, B, C] with the iterator at B,
  // its base is C and the base of the next one is B, the slot to erase.
  list.erase(std::next(it).base());
  obj->parent_ = nullptr;
  return owned;
}

// Marks the topmost ancestor, since UnloadSceneObjects decides per root; keeping a child therefore
// keeps the whole tree around it.
void Engine::KeepAcrossLoads(SceneObject* object) {
  if (!object) return;
  while (object->parent_) object = object->parent_;
  object->kept_ = true;
}

namespace {
constexpr std::string_view kUntagged = "Untagged";
}  // namespace

// Keeps tagged_ to living objects with a real tag, each listed once; taggedIndex_ is the object's
// place there, or UINT32_MAX when it has none.
void Engine::OnTagChanged(SceneObject* o) {
  if (!o->IsAlive() || o->tag_ == kUntagged) {
    ForgetTag(o);
  } else if (o->taggedIndex_ == UINT32_MAX) {
    o->taggedIndex_ = static_cast<uint32_t>(tagged_.size());
    tagged_.push_back(o);
  }
}

void Engine::ForgetTag(SceneObject* o) {
  const uint32_t i = o->taggedIndex_;
  if (i == UINT32_MAX) return;
  // The last entry fills the gap, so removal needs no search: taking A out of [A, B, C] leaves [C,
  // B] with C at index 0. If the object is itself the last entry, the next line writes its own
  // index, which is why that index is reset at the very end. The list's order thus says nothing
  // about scene order.
  tagged_[i] = tagged_.back();
  tagged_[i]->taggedIndex_ = i;
  tagged_.pop_back();
  o->taggedIndex_ = UINT32_MAX;
}

void Engine::OnComponentAttached(Component* c) {
  // Numbers rise with each attachment and are not reused; the step lists are sorted by them.
  c->sequence_ = nextSequence_++;
  if (c->object_->activeInHierarchy_) ActivateComponent(c);
}

namespace {
// A list of the scratch for the walk that begins, cleared; handed back when the walk ends.
template <class S>
class ScratchLease {
 public:
  explicit ScratchLease(S& scratch) : scratch_(scratch) {
    if (scratch.depth == scratch.levels.size()) scratch.levels.emplace_back();
    list_ = &scratch.levels[scratch.depth++];
    list_->clear();
  }
  ~ScratchLease() {
    list_->clear();
    --scratch_.depth;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  auto& List() { return *list_; }

 private:
  S& scratch_;
  typename decltype(S::levels)::value_type* list_;
};
}  // namespace

void Engine::RefreshActivation(SceneObject* obj) {
  // First settle the flags of the whole subtree, then call the components in pre-order, so
  // that a component that looks at its children while being enabled sees their final state.
  ScratchLease lease(activationScratch_);
  auto& changed = lease.List();
  std::function<void(SceneObject*, bool)> settle = [&](SceneObject* o, bool parentActive) {
    const bool now = parentActive && o->activeSelf_ && !o->building_ && !o->destroying_;
    // An unchanged flag leaves the descendants unchanged as well, so the walk stops here. Hiding a
    // parent whose child is already inactive does not touch that child.
    if (now == o->activeInHierarchy_) return;
    o->activeInHierarchy_ = now;
    changed.emplace_back(o, now);
    for (auto& child : o->children_) settle(child.get(), now);
  };
  settle(obj, obj->parent_ ? obj->parent_->activeInHierarchy_ : true);
  for (auto& [o, active] : changed) {
    // An earlier callback may have destroyed this object. Its memory lasts to the end of the
    // frame, so it can still be asked.
    if (!o->IsAlive()) continue;
    // Index: a callback may add components to this object.
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      if (active) {
        ActivateComponent(c);
      } else {
        DeactivateComponent(c);
      }
    }
  }
}

// Checks the state afresh, so it may be called for a component that is already active or that a
// callback has just switched off.
void Engine::ActivateComponent(Component* c) {
  if (!c->IsAlive() || c->destroying_ || !c->object_->activeInHierarchy_) return;
  if (!c->created_) {
    // Set before the call, so that an activation triggered from inside OnCreate does not run it
    // again.
    c->created_ = true;
    c->OnCreate();
  }
  // Tested again because OnCreate may have disabled the component, deactivated its object or
  // destroyed it.
  if (c->enabled_ && !c->enabledCalled_ && c->IsAlive() && c->object_->activeInHierarchy_) {
    c->enabledCalled_ = true;
    UpdateLive(c);
    c->OnEnable();
    // Queued even if OnEnable has just disabled the component: RunPendingStarts then drops the
    // entry, and the next enabling queues it again.
    QueueStart(c);
  }
}

void Engine::DeactivateComponent(Component* c) {
  if (!c->IsAlive()) return;
  CallOnDisable(c);
  // An inactive object runs no tasks, whether or not the component is enabled.
  tasks_.StopAll(c);
}

// The flag pairs the calls: a component that did not get OnEnable gets no OnDisable, and a
// repeated call does nothing.
void Engine::CallOnDisable(Component* c) {
  if (c->enabledCalled_) {
    c->enabledCalled_ = false;
    UpdateLive(c);
    c->OnDisable();
  }
}

// Enters the component in all four step lists; ForEachLive drops it later from those it leaves
// empty. The three arrays of a list run in parallel and must be changed together. With sequences
// 3, 7, 9, a component numbered 8 goes in at index 2, and the entries from there on get new
// indices. As this shifts entries, it must not run while a step list is being walked; Step starts
// components between the passes.
void Engine::ListForSteps(Component* c) {
  const uint8_t live = c->enabledCalled_ ? 1 : 0;
  for (int step = 0; step < Component::kFrameSteps; ++step) {
    StepList& list = steps_[step];
    // Most components start in the order they were made: then this is the end.
    const auto at = static_cast<size_t>(std::upper_bound(list.sequence.begin(), list.sequence.end(), c->sequence_) -
                                        list.sequence.begin());
    list.components.insert(list.components.begin() + static_cast<std::ptrdiff_t>(at), c);
    list.sequence.insert(list.sequence.begin() + static_cast<std::ptrdiff_t>(at), c->sequence_);
    list.live.insert(list.live.begin() + static_cast<std::ptrdiff_t>(at), live);
    for (size_t i = at; i < list.components.size(); ++i) {
      if (Component* moved = list.components[i]) moved->stepIndex_[step] = static_cast<uint32_t>(i);
    }
  }
}

void Engine::UpdateLive(Component* c) {
  const uint8_t live = c->started_ && c->enabledCalled_ ? 1 : 0;
  for (int step = 0; step < Component::kFrameSteps; ++step) {
    StepList& list = steps_[step];
    const uint32_t i = c->stepIndex_[step];
    // The index alone proves nothing. It is UINT32_MAX before the start, and once the component
    // has been dropped from a list, another may hold its place.
    if (i < list.components.size() && list.components[i] == c) list.live[i] = live;
  }
}

void Engine::RetireComponent(Component* c) {
  tasks_.StopAll(c);
  messages_.RemoveOwner(c);
  c->MarkDead();
  for (int step = 0; step < Component::kFrameSteps; ++step) {
    StepList& list = steps_[step];
    const uint32_t i = c->stepIndex_[step];
    if (i < list.components.size() && list.components[i] == c) {
      // The slot is emptied, not erased, because a step loop may be walking the list at this
      // moment. Its sequence number stays, so the binary search still works; CompactStepLists
      // removes the slot at the end of the frame.
      list.components[i] = nullptr;
      list.live[i] = 0;
      stepsDirty_ = true;
    }
  }
}

void Engine::QueueStart(Component* c) {
  if (c->started_ || c->startQueued_) return;
  c->startQueued_ = true;
  pendingStarts_.emplace_back(c);
}

// Starts queued by an OnStart go to the other list and run in the next round, so the queue is
// empty on return.
void Engine::RunPendingStarts() {
  while (!pendingStarts_.empty()) {
    startScratch_.swap(pendingStarts_);
    pendingStarts_.clear();
    for (auto& ref : startScratch_) {
      Component* c = ref.Get();
      if (!c) continue;
      c->startQueued_ = false;
      if (!c->started_ && c->enabledCalled_) {
        c->started_ = true;
        // Listed before OnStart, so that UpdateLive finds the entry if OnStart disables the
        // component.
        ListForSteps(c);
        c->OnStart();
      }
    }
    startScratch_.clear();
  }
}

void Engine::Destroy(SceneObject* object) {
  // Queuing an object twice does no harm, since destroying_ lets its teardown run once.
  if (object && object->IsAlive()) deferredObjects_.emplace_back(object);
}

void Engine::Destroy(Component* component) {
  if (component && component->IsAlive()) deferredComponents_.emplace_back(component);
}

void Engine::DestroyImmediate(SceneObject* object) {
  if (object && object->IsAlive()) DestroySubtree(object);
}

void Engine::DestroyImmediate(Component* component) {
  if (component && component->IsAlive()) DestroyComponentNow(component);
}

// Tasks and listeners last through OnDisable and OnDestroy and are removed afterwards. The
// component moves to the graveyard instead of being deleted, because the call may come from one of
// its own methods.
void Engine::DestroyComponentNow(Component* c) {
  if (c->destroying_) return;
  c->destroying_ = true;
  CallOnDisable(c);
  if (c->created_) c->OnDestroy();
  RetireComponent(c);
  SceneObject* o = c->object_;
  // Searched for after the callbacks, which may have changed the object's component list.
  auto it = std::find_if(o->components_.begin(), o->components_.end(), [c](const auto& p) { return p.get() == c; });
  if (it != o->components_.end()) {
    componentGraveyard_.push_back(std::move(*it));
    o->components_.erase(it);
  }
}

// Works in passes over the whole subtree: every OnDisable, then every OnDestroy, then the
// retiring. A component can therefore still reach the others of its subtree from OnDestroy. With
// detach false, the dead root stays in its list and the caller must remove it, as
// UnloadSceneObjects does.
void Engine::DestroySubtree(SceneObject* obj, bool detach) {
  if (obj->destroying_) return;
  ScratchLease lease(destroyScratch_);
  ScratchLease pendingLease(destroyScratch_);
  auto& nodes = lease.List();
  // Depth first, each object before its children and they in order: a stack of those to visit,
  // the next on top.
  auto& pending = pendingLease.List();
  pending.push_back(obj);
  while (!pending.empty()) {
    SceneObject* o = pending.back();
    pending.pop_back();
    if (o->destroying_) continue;
    o->destroying_ = true;
    nodes.push_back(o);
    // Pushed in reverse, so the first child is popped first. For A with children B and C, and D
    // under B, the order is A, B, D, C.
    for (auto child = o->children_.rbegin(); child != o->children_.rend(); ++child) pending.push_back(child->get());
  }
  for (SceneObject* o : nodes) {
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      c->destroying_ = true;
      CallOnDisable(c);
    }
  }
  for (SceneObject* o : nodes) {
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      if (c->created_) c->OnDestroy();
    }
  }
  messages_.HoldCompaction();
  for (SceneObject* o : nodes) {
    for (auto& owned : o->components_) RetireComponent(owned.get());
    o->activeInHierarchy_ = false;
    o->MarkDead();
    ForgetTag(o);
  }
  messages_.EndHold();
  // The subtree's top is detached alone; its descendants go with it, as their parents own them.
  if (detach) graveyard_.push_back(DetachFromParent(obj));
}

void Engine::ProcessDeferredDestroys() {
  // Destroys may defer further destroys; settle them all within this end of frame.
  for (int round = 0; round < 64 && (!deferredObjects_.empty() || !deferredComponents_.empty()); ++round) {
    destroyingComponents_.swap(deferredComponents_);
    for (auto& ref : destroyingComponents_) {
      if (Component* c = ref.Get()) DestroyComponentNow(c);
    }
    destroyingComponents_.clear();
    destroyingObjects_.swap(deferredObjects_);
    for (auto& ref : destroyingObjects_) {
      if (SceneObject* o = ref.Get()) DestroySubtree(o);
    }
    destroyingObjects_.clear();
  }
}

size_t Engine::ObjectCount() const {
  size_t n = 0;
  ForEachObject([&](SceneObject&) { ++n; });
  return n;
}

namespace {
SceneObject* FindImpl(const Engine& e, std::string_view nameOrPath, bool activeOnly) {
  // A leading '/' anchors the path at the roots: "/qingxiushan" is the root of that name.
  if (!nameOrPath.empty() && nameOrPath[0] == '/') {
    nameOrPath.remove_prefix(1);
    const size_t slash = nameOrPath.find('/');
    const std::string_view first = nameOrPath.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
    for (size_t i = 0; i < e.RootCount(); ++i) {
      SceneObject* r = e.Root(i);
      // Dead roots can still be in the list while a scene is being unloaded.
      if (!r->IsAlive() || r->Name() != first || (activeOnly && !r->ActiveInHierarchy())) continue;
      SceneObject* at = rest.empty() ? r : r->FindPath(rest);
      if (at && (!activeOnly || at->ActiveInHierarchy())) return at;
    }
    return nullptr;
  }
  // Without the leading slash the first name may match at any depth: "Panel/Btn" tries each object
  // named "Panel" in scene order until one has "Btn" beneath it.
  const size_t slash = nameOrPath.find('/');
  const std::string_view first = nameOrPath.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
  SceneObject* found = nullptr;
  e.ForEachObject([&](SceneObject& o) {
    if (found || o.Name() != first) return;
    if (activeOnly && !o.ActiveInHierarchy()) return;
    SceneObject* at = rest.empty() ? &o : o.FindPath(rest);
    if (at && (!activeOnly || at->ActiveInHierarchy())) found = at;
  });
  return found;
}
}  // namespace

SceneObject* Engine::Find(std::string_view nameOrPath) const { return FindImpl(*this, nameOrPath, true); }
SceneObject* Engine::FindAny(std::string_view nameOrPath) const { return FindImpl(*this, nameOrPath, false); }

namespace {
// The active tagged objects with this tag, up to two: none or one answers a lookup at once; with
// more, only the scene order decides.
size_t TaggedMatches(const std::vector<SceneObject*>& tagged, std::string_view tag, SceneObject*& only) {
  size_t n = 0;
  for (SceneObject* o : tagged) {
    if (o->ActiveInHierarchy() && o->Tag() == tag) {
      only = o;
      if (++n > 1) break;
    }
  }
  return n;
}
}  // namespace

SceneObject* Engine::FindWithTag(std::string_view tag) const {
  SceneObject* only = nullptr;
  // With no match the pointer is still null, so returning it covers both none and one. Untagged
  // objects are not in tagged_, so asking for that tag has to walk the scene.
  if (tag != kUntagged && TaggedMatches(tagged_, tag, only) <= 1) return only;
  SceneObject* found = nullptr;
  ForEachObject([&](SceneObject& o) {
    if (!found && o.ActiveInHierarchy() && o.Tag() == tag) found = &o;
  });
  return found;
}

std::vector<SceneObject*> Engine::FindAllWithTag(std::string_view tag) const {
  std::vector<SceneObject*> out;
  SceneObject* only = nullptr;
  if (tag != kUntagged && TaggedMatches(tagged_, tag, only) <= 1) {
    if (only) out.push_back(only);
    return out;
  }
  ForEachObject([&](SceneObject& o) {
    if (o.ActiveInHierarchy() && o.Tag() == tag) out.push_back(&o);
  });
  return out;
}

// ---- scenes ---------------------------------------------------------------------------------

void Engine::RegisterScene(std::string name, std::function<void(Engine&)> build) {
  codeScenes_[std::move(name)] = std::move(build);
}

// A request replaces an earlier one that is still waiting; Step carries it out after the frame's
// deferred destroys.
void Engine::LoadScene(std::string name) {
  pendingScene_ = std::move(name);
  scenePending_ = true;
}

void Engine::ReadSceneAhead(std::string name) {
  if (codeScenes_.find(name) != codeScenes_.end() || readAhead_.find(name) != readAhead_.end()) return;
  std::string path = files::JoinPath(settings_.sceneFolder, name + ".json");
  auto read = [path] {
    // Stamped before the reading: if the file changes in between, the stamp no longer matches when
    // the scene is loaded and the file is read again. The work holds its own copy of the path and
    // touches no engine state, as it runs on another thread.
    files::FileStamp stamp = files::StampOf(path);
    return std::make_pair(stamp, Value::ReadJsonFile(path));
  };
  readAhead_.emplace(std::move(name), SceneReadAhead{path, std::async(std::launch::async, std::move(read))});
}

void Engine::SettleReadAhead() {
  // Waits without taking the results, which remain for LoadSceneNow.
  for (auto& [name, ahead] : readAhead_) ahead.document.wait();
}

void Engine::UnloadSceneObjects() {
  // Collected first, because callbacks may add or remove roots while the old ones are destroyed.
  std::vector<SceneObject*> doomed;
  for (auto& r : roots_) {
    if (!r->kept_ && !r->building_ && !r->destroying_) doomed.push_back(r.get());
  }
  // The dead roots leave the list together afterwards: one pass, not one search and erase each.
  for (SceneObject* o : doomed) {
    if (o->IsAlive()) DestroySubtree(o, false);
  }
  for (auto& r : roots_) {
    if (!r->IsAlive()) graveyard_.push_back(std::move(r));
  }
  std::erase(roots_, nullptr);
  deferredObjects_.clear();
  deferredComponents_.clear();
}

Status Engine::LoadSceneNow(std::string_view name) {
  if (auto it = codeScenes_.find(name); it != codeScenes_.end()) {
    // A copy, so that registering the same scene again during the build does not destroy the
    // function that is running.
    auto build = it->second;
    UnloadSceneObjects();
    activeScene_ = std::string(name);
    trace_.Emit(kinds::kSceneLoad, {TraceField("scene", activeScene_), TraceField("source", "code")});
    build(*this);
    return Status::Ok();
  }
  const std::string path = files::JoinPath(settings_.sceneFolder, std::string(name) + ".json");
  std::optional<Result<Value>> ahead;
  if (auto it = readAhead_.find(name); it != readAhead_.end()) {
    // Blocks until the reading is done. A future gives its result once, so the entry is erased
    // whether or not the document is used.
    auto [stamp, read] = it->second.document.get();
    if (it->second.path == path && stamp == files::StampOf(path)) ahead.emplace(std::move(read));
    readAhead_.erase(it);
  }
  Result<Value> doc = ahead ? std::move(*ahead) : Value::ReadJsonFile(path);
  if (!doc) {
    // A file that cannot be read leaves the present scene in place, since nothing has been
    // unloaded yet.
    LogError("scene \"" + std::string(name) + "\" cannot be loaded: " + doc.error());
    trace_.Emit(kinds::kSceneError, {TraceField("scene", std::string(name)), TraceField("error", doc.error())});
    return Error{doc.error()};
  }
  return LoadSceneFromValue(std::make_shared<const Value>(std::move(*doc)), std::string(name), path);
}

void Engine::SetTargetFrameRate(int fps) {
  clock_.SetTargetFrameRate(fps);
  trace_.Emit(kinds::kEngineFrameRate, {TraceField::Number("fps", fps)});
}

void Engine::Quit() {
  if (!quit_) trace_.Emit(kinds::kAppQuit, {});
  quit_ = true;
}

// ---- frame ----------------------------------------------------------------------------------

template <class Fn>
void Engine::ForEachLive(Component::FrameStep step, Fn&& fn) {
  StepList& list = steps_[static_cast<int>(step)];
  const uint8_t bit = Component::StepBit(step);
  // Index, and the size taken now: components added during the loop wait for their start.
  const size_t n = list.components.size();
  for (size_t i = 0; i < n; ++i) {
    // Emptied slots have live set to 0, so this test also covers null entries.
    if (!list.live[i]) continue;
    Component* c = list.components[i];
    fn(c);
    // The base class's empty step ran: this component takes no part in the step. (Its memory
    // lives to the end of the frame, also if the call destroyed it.)
    if ((c->idleSteps_ & bit) != 0 && list.components[i] == c) {
      list.components[i] = nullptr;
      list.live[i] = 0;
      stepsDirty_ = true;
    }
  }
}

// Closes the gaps in place and keeps the order, which the binary search in ListForSteps needs: [A,
// null, C] becomes [A, C] with C at index 1. It moves entries, so it must run outside the step
// loops.
void Engine::CompactStepLists() {
  for (int step = 0; step < Component::kFrameSteps; ++step) {
    StepList& list = steps_[step];
    size_t kept = 0;
    for (size_t i = 0; i < list.components.size(); ++i) {
      Component* c = list.components[i];
      if (!c) continue;
      list.components[kept] = c;
      list.sequence[kept] = list.sequence[i];
      list.live[kept] = list.live[i];
      c->stepIndex_[step] = static_cast<uint32_t>(kept);
      ++kept;
    }
    list.components.resize(kept);
    list.sequence.resize(kept);
    list.live.resize(kept);
  }
  stepsDirty_ = false;
}

void Engine::Step() {
  const auto wallStart = std::chrono::steady_clock::now();
  inFrame_ = true;
  deltaMicros_ = clock_.Advance();
  nowMicros_ = clock_.NowMicros();
  ++frame_;
  Stamp();

  RunStage(FrameStage::Input);
  RunStage(FrameStage::TrackerStart);
  RunStage(FrameStage::CameraFrame);
  RunStage(FrameStage::FrameStart);
  RunPendingStarts();
  RunStage(FrameStage::TrackerPoses);
  // Rounding makes the float 0.02 exactly 20000 microseconds, and the minimum of 1 lets the loop
  // below end for a zero step. The loop catches up with the clock: counted from 0, frames at 33333
  // and 66666 run one physics step and then two.
  const int64_t fixed = std::max<int64_t>(1, std::llround(static_cast<double>(settings_.fixedStep) * 1e6));
  while (fixedMicros_ + fixed <= nowMicros_) {
    fixedMicros_ += fixed;
    ForEachLive(Component::FrameStep::PhysicsStep, [](Component* c) { c->PhysicsStep(); });
  }
  // Components enabled since the first round of starts, for instance by a physics step, start here
  // and take part in this frame's Update.
  RunPendingStarts();
  RunStage(FrameStage::Gestures);
  ForEachLive(Component::FrameStep::Update, [](Component* c) { c->Update(); });
  RunStage(FrameStage::Tweens);
  RunStage(FrameStage::TrackerStatuses);
  RunStage(FrameStage::Downloads);
  tasks_.RunReady();
  ForEachLive(Component::FrameStep::AfterUpdate, [](Component* c) { c->AfterUpdate(); });
  RunStage(FrameStage::GuiBegin);
  ForEachLive(Component::FrameStep::OnGui, [](Component* c) { c->OnGui(); });
  RunStage(FrameStage::GuiEnd);

  tasks_.RunEndOfFrame();
  ProcessDeferredDestroys();
  if (scenePending_) {
    scenePending_ = false;
    LoadSceneNow(pendingScene_);
  }
  RunStage(FrameStage::EndOfFrame);
  RunStage(FrameStage::SoundOut);

  if (stepsDirty_) CompactStepLists();
  // Freed after the last stage of the frame, when the walks and callbacks that could hold these
  // pointers have returned.
  graveyard_.clear();
  componentGraveyard_.clear();
  // This frame's preference changes go to the disk behind the frame, in one write.
  prefs_->Persist();
  trace_.Flush();
  inFrame_ = false;
  lastFrameCost_ = std::chrono::steady_clock::now() - wallStart;
}

void Engine::RunFrames(int frames) {
  for (int i = 0; i < frames; ++i) Step();
}

void Engine::RunFor(float seconds) {
  // Frames are whole, so the end may be passed: 0.05 seconds with frames of 33333 microseconds
  // stops at 66666. Quit ends the run after the current frame.
  const int64_t until = nowMicros_ + std::llround(static_cast<double>(seconds) * 1e6);
  while (nowMicros_ < until && !quit_) Step();
}

}  // namespace engine
