// The message broadcaster: listeners keyed by a message name, with no argument, a float, or a
// scene object.
//
// A listener belongs to a component (Listen): the engine removes a component's listeners when
// the component is destroyed, so no call can reach a destroyed listener. One that belongs to no
// component (the program's, a tool's, a test's) listens until its subscription goes
// (Subscribe). Broadcasting is safe while listeners are added or removed: a listener added during
// a broadcast is first reached by the next one, a removed one is not called again. A message
// reaches the listeners of its own argument kind; broadcasting a name nobody listens to does
// nothing. Every broadcast is a trace event. Owned by the Engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Ref.h"
#include "platform/base/Subscription.h"

namespace engine {

class Component;
class SceneObject;
class Trace;

class Broadcaster final : Subscription::Source {
 public:
  using ListenerId = uint64_t;

  explicit Broadcaster(Trace& trace) : trace_(trace) {}
  Broadcaster(const Broadcaster&) = delete;
  Broadcaster& operator=(const Broadcaster&) = delete;

  // `owner` is a component (not null).
  ListenerId Listen(const Component* owner, std::string name, std::function<void()> fn);
  ListenerId Listen(const Component* owner, std::string name, std::function<void(float)> fn);
  ListenerId Listen(const Component* owner, std::string name, std::function<void(ObjectRef)> fn);
  Subscription Subscribe(std::string name, std::function<void()> fn);
  Subscription Subscribe(std::string name, std::function<void(float)> fn);
  Subscription Subscribe(std::string name, std::function<void(ObjectRef)> fn);

  // Removes the listeners of `owner` under `name` (every kind).
  void StopListening(const Component* owner, std::string_view name);
  // Removes one listener (also one of a subscription, which then does nothing when it goes).
  void StopListening(ListenerId id);
  void RemoveOwner(const Component* owner);
  // While held, removals leave the list's places as they are (a removed listener is let go at
  // once and never called, as always), and the list is compacted when the last hold ends:
  // removing the listeners of many owners at once, as destroying a subtree does, then moves
  // each remaining listener once instead of at every halving.
  void HoldCompaction() { ++holds_; }
  void EndHold() {
    if (--holds_ == 0) Compact();
  }

  void Broadcast(std::string_view name);
  void Broadcast(std::string_view name, float value);
  void Broadcast(std::string_view name, ObjectRef object);

  size_t ListenerCount(std::string_view name) const;

 private:
  // The place of each kind's call in a listener's variant.
  enum class Kind : uint8_t { None = 1, Float = 2, Object = 3 };
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Listener {
    ListenerId id;
    const Component* owner;
    std::string name;
    bool alive = true;
    // The call of its kind (at the kind's place), or none once it is let go.
    std::variant<std::monostate, std::function<void()>, std::function<void(float)>, std::function<void(ObjectRef)>>
        call;
    uint32_t nextOfOwner = kNone;  // the owner's next listener (the chain starts in the owner)
  };

  ListenerId Add(Listener l);
  void Unhook(uint64_t id) override { StopListening(id); }
  template <class Call>
  void Deliver(std::string_view name, Kind kind, Call&& call);
  void Remove(size_t index);
  static void Release(Listener& l);
  void Unlink(size_t index);
  void Compact();

  Trace& trace_;
  // In the order of registration (so by id). A removed listener stays, dead, until enough have
  // gone to compact the list in one pass; what it holds is released at once (or, during a
  // broadcast, when the broadcast ends).
  std::vector<Listener> listeners_;
  ListenerId nextId_ = 1;
  size_t dead_ = 0;
  int depth_ = 0;
  int holds_ = 0;
  bool releasePending_ = false;  // listeners removed during a broadcast still hold their calls
  SubscriptionAnchor anchor_{*this};
};

}  // namespace engine
