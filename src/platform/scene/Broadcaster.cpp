#include "platform/scene/Broadcaster.h"

#include <algorithm>

#include "platform/base/Trace.h"
#include "platform/base/Vector.h"
#include "platform/scene/SceneObject.h"

namespace engine {

Broadcaster::ListenerId Broadcaster::Add(Listener l) {
  l.id = nextId_++;
  listeners_.push_back(std::move(l));
  return listeners_.back().id;
}

Broadcaster::ListenerId Broadcaster::Listen(const Component* owner, std::string name, std::function<void()> fn) {
  Listener l{0, owner, std::move(name), Kind::None, std::move(fn), {}, {}};
  return Add(std::move(l));
}

Broadcaster::ListenerId Broadcaster::Listen(const Component* owner, std::string name, std::function<void(float)> fn) {
  Listener l{0, owner, std::move(name), Kind::Float, {}, std::move(fn), {}};
  return Add(std::move(l));
}

Broadcaster::ListenerId Broadcaster::Listen(const Component* owner, std::string name,
                                            std::function<void(ObjectRef)> fn) {
  Listener l{0, owner, std::move(name), Kind::Object, {}, {}, std::move(fn)};
  return Add(std::move(l));
}

void Broadcaster::StopListening(const Component* owner, std::string_view name) {
  for (auto& l : listeners_) {
    if (l.alive && l.owner == owner && l.name == name) {
      l.alive = false;
      dirty_ = true;
    }
  }
  Compact();
}

void Broadcaster::StopListening(ListenerId id) {
  for (auto& l : listeners_) {
    if (l.id == id) {
      l.alive = false;
      dirty_ = true;
    }
  }
  Compact();
}

void Broadcaster::RemoveOwner(const Component* owner) {
  if (owner == nullptr) return;
  for (auto& l : listeners_) {
    if (l.alive && l.owner == owner) {
      l.alive = false;
      dirty_ = true;
    }
  }
  Compact();
}

void Broadcaster::Compact() {
  if (depth_ > 0 || !dirty_) return;
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return !l.alive; }),
                   listeners_.end());
  dirty_ = false;
}

template <class Call>
void Broadcaster::Deliver(std::string_view name, Kind kind, Call&& call) {
  ++depth_;
  // Index, not iterators: listeners may be added while we deliver.
  const size_t n = listeners_.size();
  for (size_t i = 0; i < n; ++i) {
    if (!listeners_[i].alive || listeners_[i].kind != kind || listeners_[i].name != name) continue;
    call(listeners_[i]);
  }
  --depth_;
  Compact();
}

void Broadcaster::Broadcast(std::string_view name) {
  trace_.Emit("broadcast", {TraceField("message", std::string(name))});
  Deliver(name, Kind::None, [](Listener& l) {
    auto fn = l.none;  // a copy: the listener may remove itself
    fn();
  });
}

void Broadcaster::Broadcast(std::string_view name, float value) {
  trace_.Emit("broadcast", {TraceField("message", std::string(name)), TraceField::Number("arg", value)});
  Deliver(name, Kind::Float, [value](Listener& l) {
    auto fn = l.number;
    fn(value);
  });
}

void Broadcaster::Broadcast(std::string_view name, ObjectRef object) {
  SceneObject* o = object.Get();
  trace_.Emit("broadcast", {TraceField("message", std::string(name)),
                            o ? TraceField("arg", o->Path()) : TraceField::Raw("arg", "null")});
  Deliver(name, Kind::Object, [&object](Listener& l) {
    auto fn = l.object;
    fn(object);
  });
}

size_t Broadcaster::ListenerCount(std::string_view name) const {
  size_t n = 0;
  for (const auto& l : listeners_) n += (l.alive && l.name == name) ? 1 : 0;
  return n;
}

}  // namespace engine
