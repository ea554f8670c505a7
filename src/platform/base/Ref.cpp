#include "platform/base/Ref.h"

#include <cstdio>
#include <cstdlib>

namespace engine::detail {

uint32_t LifeTable::Acquire() {
  if (freeHead_ != 0) {
    const uint32_t slot = freeHead_ - 1;
    freeHead_ = At(slot).nextFree;
    return slot;
  }
  const uint32_t slot = used_;
  const uint32_t page = slot >> kPageBits;
  if (page >= kPages) {
    // As many objects alive at once as the table has slots: far beyond any memory.
    std::fputs("engine: more live scene objects and components than the life table holds\n", stderr);
    std::abort();
  }
  if (pages_[page] == nullptr) pages_[page] = new Entry[kPageSize]();
  ++used_;
  return slot;
}

void LifeTable::Release(uint32_t slot) {
  Entry& e = At(slot);
  ++e.generation;
  e.nextFree = freeHead_;
  freeHead_ = slot + 1;
}

}  // namespace engine::detail
