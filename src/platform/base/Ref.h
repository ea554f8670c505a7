// Weak references to scene objects and components that read as none once the target is gone.
//
// Every scene object and component holds a slot of the process's life table, and a Ref keeps
// where the slot's generation is and the generation it had when the Ref was made. Destroying the target moves the
// slot's generation on, so a Ref never dangles: Get() answers nullptr from then on, also when
// the target's memory is still held until the end of the frame. A freed slot is given to a later
// object under its new generation, which no earlier Ref names. Refs are plain values (no count
// to keep), cheap to copy and safe to keep in static state that outlives a scene or an engine.
//
// Like the engine, objects are made and destroyed by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/base/BlockPool.h"

namespace engine {

class SceneObject;
class Component;

namespace detail {
// The generations of every slot, in pages that never move. Never destroyed (it has nothing to
// destroy): Refs and objects in static state are read and dropped at exit.
class LifeTable {
 public:
  static constexpr uint32_t kPageBits = 12;
  static constexpr uint32_t kPageSize = 1u << kPageBits;
  static constexpr uint32_t kPages = 1u << 16;  // 268 million slots

  // Where the slot's generation stays for the rest of the run.
  const uint32_t* GenerationAt(uint32_t slot) const {
    return &pages_[slot >> kPageBits][slot & (kPageSize - 1)].generation;
  }
  // A free slot (the last one released, or a new one); its generation is its new occupant's.
  uint32_t Acquire();
  // Ends the occupant: every Ref to it reads as none from now on, and the slot can be taken again.
  void Release(uint32_t slot);

 private:
  struct Entry {
    uint32_t generation;
    uint32_t nextFree;  // 1 + the next free slot; 0: none
  };
  Entry& At(uint32_t slot) { return pages_[slot >> kPageBits][slot & (kPageSize - 1)]; }

  Entry* pages_[kPages] = {};
  uint32_t used_ = 0;      // slots given out so far
  uint32_t freeHead_ = 0;  // 1 + the first free slot; 0: none
};

inline constinit LifeTable lifeTable;
}  // namespace detail

// Base of everything a Ref can point at.
class Referenceable {
 public:
  Referenceable() : slot_(detail::lifeTable.Acquire()) {}
  Referenceable(const Referenceable&) = delete;
  Referenceable& operator=(const Referenceable&) = delete;
  virtual ~Referenceable() {
    if (alive_) detail::lifeTable.Release(slot_);
  }

  // Scene objects and components come from the shared block pool: a scene's objects then lie
  // together, apart from everything else, and making and destroying them stays off the heap.
  // The destructor is virtual, so a delete passes the size of the whole object.
  static void* operator new(std::size_t size) { return BlockPool::Shared().Allocate(size); }
  static void operator delete(void* p, std::size_t size) { BlockPool::Shared().Free(p, size); }
  static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
  static void operator delete(void* p, std::size_t, std::align_val_t align) { ::operator delete(p, align); }

  bool IsAlive() const { return alive_; }

 protected:
  void MarkDead() {
    if (!alive_) return;
    alive_ = false;
    detail::lifeTable.Release(slot_);
  }

 private:
  template <class T>
  friend class Ref;
  uint32_t slot_;  // while alive, its generation in the table is this object's
  bool alive_ = true;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: none converts implicitly
  Ref(T* target) {        // NOLINT: a live target converts implicitly
    if (target != nullptr && target->IsAlive()) {
      const Referenceable& r = *target;
      raw_ = target;
      generationAt_ = detail::lifeTable.GenerationAt(r.slot_);
      generation_ = *generationAt_;
    }
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}  // NOLINT

  T* Get() const { return generationAt_ != nullptr && *generationAt_ == generation_ ? raw_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  void Reset() {
    raw_ = nullptr;
    generationAt_ = nullptr;
  }

  // Two refs are equal when they reach the same live target, or both read as none.
  friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

 private:
  T* raw_ = nullptr;
  const uint32_t* generationAt_ = nullptr;  // none: nullptr
  uint32_t generation_ = 0;
};

using ObjectRef = Ref<SceneObject>;

}  // namespace engine
