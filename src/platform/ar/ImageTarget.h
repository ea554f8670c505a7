// An image target: the component of a printed target in the scene, through which the AR
// tracker moves the target's object and reports its tracking status to the handlers
// registered with it.
//
// Its tracker name is its name in the tracker's target database. The component's enabled
// flag says whether the target is tracked at all: a disabled target gets no pose and no status.
// A status change is reported to every handler as (previous, new); reporting the current
// status again does nothing. Handlers are held weakly through their component: one that is
// destroyed without unregistering is skipped. Made by scene files or code, owned by its object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ar/ArTracker.h"
#include "platform/scene/Component.h"

namespace engine {

// Receives the status changes of one target.
class TrackableEventHandler {
 public:
  virtual ~TrackableEventHandler() = default;
  virtual void OnTrackableStateChanged(TrackingStatus previous, TrackingStatus status) = 0;
};

class ImageTarget : public Component {
 public:
  std::string trackerName;

  // What the tracker that observes this target keeps of it between frames, for itself alone
  // (the scripted tracker: where the target's script is, for the tracker name it was found by).
  struct TrackerNote {
    const void* tracker = nullptr;
    uint64_t stamp = 0;
    const void* entry = nullptr;
    std::string name;
  };
  mutable TrackerNote trackerNote;

  TrackingStatus CurrentStatus() const { return status_; }
  // `owner` is the component that implements `handler` (the handler lives as long as it does).
  void RegisterTrackableEventHandler(TrackableEventHandler& handler, const Component& owner);
  void UnregisterTrackableEventHandler(TrackableEventHandler& handler);
  size_t HandlerCount() const;

  // The tracker's report (also a test's or a tool's): changes the status and tells the handlers.
  void SetStatus(TrackingStatus status);

  // Enabled image targets on active objects, in the order they were enabled. An entry may be
  // null: a target disabled since the list was last asked for (the list is compacted here).
  static const std::vector<ImageTarget*>& Enabled();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  struct Entry {
    TrackableEventHandler* handler;
    Ref<Component> owner;
  };
  std::vector<Entry> handlers_;
  TrackingStatus status_ = TrackingStatus::NoPose;
  size_t enabledIndex_ = 0;  // its place in Enabled() while enabled
  int delivering_ = 0;
  bool dirty_ = false;
};

}  // namespace engine
