// Size-class free lists for the many small blocks of the scene graph: scene objects, their
// components and lists, and coroutine frames.
//
// Blocks are carved from slabs of one size class, so the blocks of a class lie together and a
// walk over many objects of one kind streams through memory that holds only them; a freed block
// goes on its class's list and is taken again last-freed first, without reaching the general
// heap. Slabs are cut from arenas of 2 MiB, which the kernel may back with one huge page each:
// a walk over a hundred thousand objects then misses the address translation cache once per
// arena rather than once per 4 KiB page. Arenas are kept for the rest of the run (a scene that
// is torn down and built again reuses them), so a block may be freed at any time, also during
// the program's exit. Blocks are 16-byte aligned; requests larger than kLargest go to the heap.
//
// One thread at a time, as the engine is. Under the address sanitizer every block comes from
// the heap, so that use after free and overflows are still found.
#pragma once

#include <cstddef>

namespace engine {

class BlockPool {
 public:
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kLargest = 2048;
  static constexpr std::size_t kArenaBytes = std::size_t{2} << 20;

  // The pool every engine of the process shares. Never destroyed: blocks held by static state
  // may be freed after every destructor ran.
  static BlockPool& Shared() {
    static auto* pool = new BlockPool;
    return *pool;
  }
  // Whether blocks come from slabs (false under the address sanitizer).
  static constexpr bool Pooled() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
  }

  void* Allocate(std::size_t size);
  // `size` is the size the block was allocated with.
  void Free(void* p, std::size_t size);

  // The bytes of the blocks given out and not freed (by their classes' sizes), and of the
  // arenas taken from the system.
  std::size_t InUseBytes() const { return inUse_; }
  std::size_t ReservedBytes() const { return arenaCount_ * kArenaBytes; }

  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

 private:
  static constexpr std::size_t kClasses = kLargest / kGranule;
  static constexpr std::size_t kSlabBytes = std::size_t{64} << 10;
  struct Node {
    Node* next;
  };
  struct Arena {
    Arena* next;
  };
  static std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }
  void* Carve(std::size_t c);
  char* NewSlab();

  Node* free_[kClasses] = {};
  // The unused rest of each class's newest slab.
  char* next_[kClasses] = {};
  char* end_[kClasses] = {};
  // The unused rest of the newest arena, in slabs.
  char* arenaNext_ = nullptr;
  char* arenaEnd_ = nullptr;
  Arena* arenas_ = nullptr;
  std::size_t arenaCount_ = 0;
  std::size_t inUse_ = 0;
};

// A standard allocator over the shared pool, for the small lists that scene objects keep.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}  // NOLINT: rebinding converts implicitly
  T* allocate(std::size_t n) { return static_cast<T*>(BlockPool::Shared().Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { BlockPool::Shared().Free(p, n * sizeof(T)); }
  friend bool operator==(const PoolAllocator&, const PoolAllocator&) { return true; }
};

}  // namespace engine
