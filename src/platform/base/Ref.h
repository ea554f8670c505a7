// Weak references to scene objects and components that read as none once the target is gone.
//
// Every scene object and component carries a liveness token shared with the references made to
// it. Destroying the target clears the token, so a Ref never dangles: Get() answers nullptr from
// then on, also when the target's memory is still held until the end of the frame. Refs are
// cheap to copy and safe to keep in static state that outlives a scene or an engine.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace engine {

class SceneObject;
class Component;

namespace detail {
struct Liveness {
  bool alive = true;
};
}  // namespace detail

// Base of everything a Ref can point at.
class Referenceable {
 public:
  Referenceable() : life_(std::make_shared<detail::Liveness>()) {}
  Referenceable(const Referenceable&) = delete;
  Referenceable& operator=(const Referenceable&) = delete;
  virtual ~Referenceable() { life_->alive = false; }

  // Read from a copy of the token's flag kept here, so that the engine's walks over objects
  // do not reach into every token.
  bool IsAlive() const { return alive_; }
  const std::shared_ptr<detail::Liveness>& Life() const { return life_; }

 protected:
  void MarkDead() {
    alive_ = false;
    life_->alive = false;
  }

 private:
  std::shared_ptr<detail::Liveness> life_;
  bool alive_ = true;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: none converts implicitly
  Ref(T* target) {        // NOLINT: a live target converts implicitly
    if (target != nullptr && target->IsAlive()) {
      raw_ = target;
      life_ = target->Life();
    }
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}  // NOLINT

  T* Get() const { return (life_ && life_->alive) ? raw_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  void Reset() {
    raw_ = nullptr;
    life_.reset();
  }

  // Two refs are equal when they reach the same live target, or both read as none.
  friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

 private:
  T* raw_ = nullptr;
  std::shared_ptr<const detail::Liveness> life_;
};

using ObjectRef = Ref<SceneObject>;

}  // namespace engine
