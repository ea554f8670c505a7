/*
 * Keeps listeners in one vector ordered by id and delivers named messages by scanning it. Listen
 * and Subscribe both end in Add; those with an owner are also linked into that owner's chain of
 * indices, so vector places must not shift while a chain or a delivery is being walked. Removal
 * therefore only marks an entry dead, and Compact later erases the dead and rebuilds the chains.
 * Each Broadcast overload emits its trace event first, then calls the matching listeners through
 * Deliver, which raises depth_ to postpone compaction and the release of callbacks.
 */
#include "platform/scene/Broadcaster.h"

#include <algorithm>
#include <cassert>

#include "platform/base/Trace.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"
#include "platform/scene/SceneObject.h"

namespace engine {

// Each owner's live listeners form a chain through the list, starting in the owner
// (Component::firstListener_), so that removing a component's listeners costs what it has.

Broadcaster::ListenerId Broadcaster::Add(Listener l) {
  // Ids only grow and entries are appended, so the list stays sorted by id, which the binary
  // search in StopListening relies on.
  l.id = nextId_++;
  const auto index = static_cast<uint32_t>(listeners_.size());
  // The new entry becomes the head of its owner's chain, so no walk is needed; without an owner it
  // is in no chain.
  if (l.owner) {
    l.nextOfOwner = l.owner->firstListener_;
    l.owner->firstListener_ = index;
  }
  listeners_.push_back(std::move(l));
  return listeners_.back().id;
}

Broadcaster::ListenerId Broadcaster::Listen(const Component* owner, std::string name, std::function<void()> fn) {
  assert(owner && "a listener without an owner subscribes");
  Listener l{0, owner, std::move(name), true, std::move(fn)};
  return Add(std::move(l));
}

Broadcaster::ListenerId Broadcaster::Listen(const Component* owner, std::string name, std::function<void(float)> fn) {
  assert(owner && "a listener without an owner subscribes");
  Listener l{0, owner, std::move(name), true, std::move(fn)};
  return Add(std::move(l));
}

Broadcaster::ListenerId Broadcaster::Listen(const Component* owner, std::string name,
                                            std::function<void(ObjectRef)> fn) {
  assert(owner && "a listener without an owner subscribes");
  Listener l{0, owner, std::move(name), true, std::move(fn)};
  return Add(std::move(l));
}

// The null owner keeps the entry out of every chain; the returned Subscription reaches it by id,
// through Unhook.
Subscription Broadcaster::Subscribe(std::string name, std::function<void()> fn) {
  return anchor_.Make(Add(Listener{0, nullptr, std::move(name), true, std::move(fn)}));
}

Subscription Broadcaster::Subscribe(std::string name, std::function<void(float)> fn) {
  return anchor_.Make(Add(Listener{0, nullptr, std::move(name), true, std::move(fn)}));
}

Subscription Broadcaster::Subscribe(std::string name, std::function<void(ObjectRef)> fn) {
  return anchor_.Make(Add(Listener{0, nullptr, std::move(name), true, std::move(fn)}));
}

void Broadcaster::Release(Listener& l) { l.call = std::monostate{}; }

void Broadcaster::Remove(size_t index) {
  Listener& l = listeners_[index];
  l.alive = false;
  ++dead_;
  // A listener's call is let go when it is removed, as a listener erased at once would be;
  // during a broadcast, when the broadcast ends.
  if (depth_ > 0) {
    releasePending_ = true;
  } else {
    Release(l);
  }
}

// Walks pointers to links rather than entries, so removing the head, held in the owner, needs no
// special case.
void Broadcaster::Unlink(size_t index) {
  const Listener& l = listeners_[index];
  if (!l.owner) return;
  uint32_t* link = &l.owner->firstListener_;
  while (*link != kNone && *link != index) link = &listeners_[*link].nextOfOwner;
  if (*link == index) *link = l.nextOfOwner;
}

void Broadcaster::StopListening(const Component* owner, std::string_view name) {
  if (!owner) {
    // Listeners without an owner are in no chain, so the whole list is scanned.
    for (size_t i = 0; i < listeners_.size(); ++i) {
      if (listeners_[i].alive && !listeners_[i].owner && listeners_[i].name == name) Remove(i);
    }
    Compact();
    return;
  }
  for (uint32_t i = owner->firstListener_; i != kNone;) {
    const uint32_t next = listeners_[i].nextOfOwner;
    if (listeners_[i].name == name) {
      Unlink(i);
      Remove(i);
    }
    i = next;
  }
  // Only after the walk, since compaction changes the indices the chain is made of.
  Compact();
}

void Broadcaster::StopListening(ListenerId id) {
  auto it = std::lower_bound(listeners_.begin(), listeners_.end(), id,
                             [](const Listener& l, ListenerId wanted) { return l.id < wanted; });
  // A dead entry can still be found here until compaction; skipping it keeps dead_ from counting
  // it twice and its owner pointer from being followed.
  if (it != listeners_.end() && it->id == id && it->alive) {
    const auto i = static_cast<size_t>(it - listeners_.begin());
    Unlink(i);
    Remove(i);
  }
  Compact();
}

void Broadcaster::RemoveOwner(const Component* owner) {
  if (owner == nullptr || owner->firstListener_ == kNone) return;
  // Remove leaves nextOfOwner alone, so the chain can be followed while its entries die; the head
  // is then cleared in one step instead of unlinking each.
  for (uint32_t i = owner->firstListener_; i != kNone; i = listeners_[i].nextOfOwner) Remove(i);
  owner->firstListener_ = kNone;
  Compact();
}

void Broadcaster::Compact() {
  if (depth_ > 0 || holds_ > 0) return;
  if (releasePending_) {
    for (auto& l : listeners_) {
      if (!l.alive) Release(l);
    }
    releasePending_ = false;
  }
  // Once the dead are as many as the living: one pass, so each removal costs a constant share.
  if (dead_ < 16 || dead_ * 2 < listeners_.size()) return;
  std::erase_if(listeners_, [](const Listener& l) { return !l.alive; });
  dead_ = 0;
  // The chains again, by the new places (only live listeners' owners are looked at: a dead
  // listener's owner may be gone).
  for (const auto& l : listeners_) {
    if (l.owner) l.owner->firstListener_ = kNone;
  }
  // Going backwards and pushing at the head leaves each chain in ascending order: for places 0 and
  // 2, the head is 0, which links to 2, which ends in kNone.
  for (size_t i = listeners_.size(); i-- > 0;) {
    Listener& l = listeners_[i];
    if (!l.owner) continue;
    l.nextOfOwner = l.owner->firstListener_;
    l.owner->firstListener_ = static_cast<uint32_t>(i);
  }
}

template <class Call>
void Broadcaster::Deliver(std::string_view name, Kind kind, Call&& call) {
  // A counter rather than a flag, because a listener may broadcast in turn; only the outermost
  // delivery reaches the work in Compact.
  ++depth_;
  // Index, not iterators: listeners may be added while we deliver.
  const size_t n = listeners_.size();
  for (size_t i = 0; i < n; ++i) {
    // Kind values equal the variant's indices, and a released call has index 0, which no Kind
    // uses.
    if (!listeners_[i].alive || listeners_[i].call.index() != static_cast<size_t>(kind) || listeners_[i].name != name)
      continue;
    call(listeners_[i]);
  }
  // Must come before Compact, which returns at once while depth_ is above zero.
  --depth_;
  Compact();
}

void Broadcaster::Broadcast(std::string_view name) {
  trace_.Emit(kinds::kBroadcast, {TraceField("message", std::string(name))});
  Deliver(name, Kind::None, [](Listener& l) {
    auto fn = std::get<std::function<void()>>(l.call);  // a copy: the listener may remove itself
    fn();
  });
}

void Broadcaster::Broadcast(std::string_view name, float value) {
  trace_.Emit(kinds::kBroadcast, {TraceField("message", std::string(name)), TraceField::Number("arg", value)});
  Deliver(name, Kind::Float, [value](Listener& l) {
    // The copy also matters when the callback adds a listener: the vector may reallocate and move
    // the stored function while it runs.
    auto fn = std::get<std::function<void(float)>>(l.call);
    fn(value);
  });
}

void Broadcaster::Broadcast(std::string_view name, ObjectRef object) {
  // Resolved only for the trace; listeners receive the reference itself, even when it resolves to
  // null.
  SceneObject* o = object.Get();
  trace_.Emit(kinds::kBroadcast, {TraceField("message", std::string(name)),
                                  o ? TraceField("arg", o->Path()) : TraceField::Raw("arg", "null")});
  Deliver(name, Kind::Object, [&object](Listener& l) {
    auto fn = std::get<std::function<void(ObjectRef)>>(l.call);
    fn(object);
  });
}

size_t Broadcaster::ListenerCount(std::string_view name) const {
  size_t n = 0;
  for (const auto& l : listeners_) n += (l.alive && l.name == name) ? 1 : 0;
  return n;
}

}  // namespace engine
