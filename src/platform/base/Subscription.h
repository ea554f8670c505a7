// Registrations that can be undone: the handle every hook, sink, listener and callback
// registration of the engine returns (a frame hook, a trace sink, a listener of the broadcaster
// without an owner, a shell's callback), and the lists those registrations go into.
//
// A Subscription is move-only. Destroying it (or Reset) unhooks at once: its call is never made
// again, so whatever the call captured may go with the subscription's owner. Hold it beside
// what the call uses (a member of the object whose method it calls), and the call cannot
// outlive what it reaches; nobody needs a weak pointer of their own to guard a hook. A
// subscription that outlives the list it is in does nothing when it goes.
//
// HookList is such a list of calls (of one signature), made in the order they were added.
// Calling it is safe while hooks are added or removed: one added during a call is reached in
// that same call (after those before it), one removed is not called again (a call that is
// running finishes). CallbackSlot holds one callback at a time: setting another replaces it,
// and the subscription of the replaced one then does nothing.
//
// All of it belongs to the thread that calls the list (the frame thread).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class [[nodiscard]] Subscription {
 public:
  // What a subscription unhooks from: a list that removes the registration of an id.
  class Source {
   public:
    virtual void Unhook(uint64_t id) = 0;

   protected:
    ~Source() = default;
  };

  Subscription() = default;
  // `id` in the source that `alive` keeps: the source ends `alive` when it goes.
  Subscription(std::weak_ptr<Source> alive, uint64_t id) : source_(std::move(alive)), id_(id) {}
  Subscription(Subscription&& other) noexcept : source_(std::move(other.source_)), id_(std::exchange(other.id_, 0)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Reset();
      source_ = std::move(other.source_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Reset(); }

  // Unhooks now (nothing when already unhooked or the source is gone).
  void Reset() {
    if (id_ == 0) return;
    const uint64_t id = std::exchange(id_, 0);
    if (auto source = source_.lock()) source->Unhook(id);
    source_.reset();
  }
  // Not reset and its list still there (the list may have dropped the registration by other
  // means: a callback replaced in its slot, a listener stopped by id).
  bool Connected() const { return id_ != 0 && !source_.expired(); }

 private:
  std::weak_ptr<Source> source_;
  uint64_t id_ = 0;
};

// The part of a source that its subscriptions watch: ends with the source (a member of it).
class SubscriptionAnchor {
 public:
  explicit SubscriptionAnchor(Subscription::Source& source) : self_(&source, [](Subscription::Source*) {}) {}
  SubscriptionAnchor(const SubscriptionAnchor&) = delete;
  SubscriptionAnchor& operator=(const SubscriptionAnchor&) = delete;
  Subscription Make(uint64_t id) const { return Subscription(self_, id); }

 private:
  std::shared_ptr<Subscription::Source> self_;
};

template <class... Args>
class HookList final : Subscription::Source {
 public:
  using Fn = std::function<void(Args...)>;

  HookList() = default;
  HookList(const HookList&) = delete;
  HookList& operator=(const HookList&) = delete;

  Subscription Add(Fn fn) {
    const uint64_t id = nextId_++;
    entries_.push_back({id, std::move(fn)});
    ++live_;
    return anchor_.Make(id);
  }

  // Every hook, in the order they were added.
  template <class... A>
  void Call(A&&... args) {
    if (live_ == 0) return;
    ++depth_;
    // By index with the size read each time: a hook may add hooks (a deque keeps the running
    // one where it is), and they are reached in this call.
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (!e.unhooked) e.fn(args...);
    }
    if (--depth_ == 0 && dead_ > 0) Compact();
  }

  bool Empty() const { return live_ == 0; }
  size_t Size() const { return live_; }

 private:
  struct Entry {
    uint64_t id;
    Fn fn;
    bool unhooked = false;
  };

  void Unhook(uint64_t id) override {
    // Entries stay in the order of their ids.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, uint64_t wanted) { return e.id < wanted; });
    if (it == entries_.end() || it->id != id || it->unhooked) return;
    it->unhooked = true;
    --live_;
    ++dead_;
    // During a call the entry stays (it may be the one running) until the call ends.
    if (depth_ == 0) Compact();
  }

  void Compact() {
    std::erase_if(entries_, [](const Entry& e) { return e.unhooked; });
    dead_ = 0;
  }

  std::deque<Entry> entries_;
  uint64_t nextId_ = 1;
  size_t live_ = 0;
  size_t dead_ = 0;
  int depth_ = 0;
  SubscriptionAnchor anchor_{*this};
};

template <class Signature>
class CallbackSlot;

template <class R, class... Args>
class CallbackSlot<R(Args...)> final : Subscription::Source {
 public:
  using Fn = std::function<R(Args...)>;

  CallbackSlot() = default;
  CallbackSlot(const CallbackSlot&) = delete;
  CallbackSlot& operator=(const CallbackSlot&) = delete;

  // Replaces the callback set before.
  Subscription Set(Fn fn) {
    fn_ = std::move(fn);
    id_ = nextId_++;
    return anchor_.Make(id_);
  }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  template <class... A>
  R operator()(A&&... args) const {
    return fn_(std::forward<A>(args)...);
  }
  void Clear() {
    fn_ = nullptr;
    id_ = 0;
  }

 private:
  void Unhook(uint64_t id) override {
    if (id == id_) Clear();
  }

  Fn fn_;
  uint64_t id_ = 0;
  uint64_t nextId_ = 1;
  SubscriptionAnchor anchor_{*this};
};

}  // namespace engine
