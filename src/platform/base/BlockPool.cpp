#include "platform/base/BlockPool.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace engine {

namespace {

// Where `p` lies within its stretch of `alignment` bytes (a power of two).
std::size_t OffsetIn(const char* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) & (alignment - 1);
}

// An arena of kArenaBytes aligned to its size, so that the kernel can map it as one huge page.
void* MapArena() {
  constexpr std::size_t kBytes = BlockPool::kArenaBytes;
#if defined(__linux__)
  // Twice the size, then the unaligned ends given back.
  void* raw = mmap(nullptr, 2 * kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(raw);
  const std::size_t lead = (kBytes - OffsetIn(start, kBytes)) % kBytes;
  char* arena = start + lead;
  if (lead > 0) munmap(start, lead);
  if (const std::size_t tail = kBytes - lead; tail > 0) munmap(arena + kBytes, tail);
#ifdef MADV_HUGEPAGE
  (void)madvise(arena, kBytes, MADV_HUGEPAGE);  // a hint: small pages serve as well, if slower
#endif
  return arena;
#else
  return ::operator new (kBytes, std::align_val_t{kBytes});
#endif
}

void UnmapArena(void* arena) {
#if defined(__linux__)
  munmap(arena, BlockPool::kArenaBytes);
#else
  ::operator delete (arena, std::align_val_t{BlockPool::kArenaBytes});
#endif
}

}  // namespace

void* BlockPool::Allocate(std::size_t size) {
  if (!Pooled() || size > kLargest || size == 0) return ::operator new(size);
  const std::size_t c = ClassOf(size);
  inUse_ += (c + 1) * kGranule;
  if (Node* n = free_[c]) {
    free_[c] = n->next;
    return n;
  }
  return Carve(c);
}

void BlockPool::Free(void* p, std::size_t size) {
  if (p == nullptr) return;
  if (!Pooled() || size > kLargest || size == 0) {
    ::operator delete(p);
    return;
  }
  const std::size_t c = ClassOf(size);
  inUse_ -= (c + 1) * kGranule;
  auto* n = static_cast<Node*>(p);
  n->next = free_[c];
  free_[c] = n;
}

void* BlockPool::Carve(std::size_t c) {
  const std::size_t block = (c + 1) * kGranule;
  if (next_[c] == nullptr || static_cast<std::size_t>(end_[c] - next_[c]) < block) {
    next_[c] = NewSlab();
    end_[c] = next_[c] + (kSlabBytes - OffsetIn(next_[c], kSlabBytes));
  }
  void* p = next_[c];
  next_[c] += block;
  return p;
}

char* BlockPool::NewSlab() {
  if (arenaNext_ == arenaEnd_) {
    // The arena's first slab starts with its link in the list of arenas.
    auto* arena = static_cast<Arena*>(MapArena());
    arena->next = arenas_;
    arenas_ = arena;
    ++arenaCount_;
    arenaNext_ = reinterpret_cast<char*>(arena) + kGranule;
    arenaEnd_ = reinterpret_cast<char*>(arena) + kArenaBytes;
  }
  char* slab = arenaNext_;
  // The first slab of an arena is a granule shorter than the others; the last one takes up the
  // rest, so every slab ends at a slab boundary.
  arenaNext_ = slab + (kSlabBytes - OffsetIn(slab, kSlabBytes));
  return slab;
}

BlockPool::~BlockPool() {
  while (arenas_ != nullptr) {
    Arena* next = arenas_->next;
    UnmapArena(arenas_);
    arenas_ = next;
  }
}

}  // namespace engine
