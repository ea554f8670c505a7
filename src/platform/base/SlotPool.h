// A pool of reusable slots addressed by generation-checked ids (slot index + generation).
//
// A slot that is freed and taken again carries a new generation, so the id of its earlier
// occupant reads as stale and can never reach the new one; generation 0 is never given out, so
// an id of generation 0 is the empty id. Freed slots are taken again last-freed first, values
// stay where they are (indices are stable; references are not, since the pool grows), and
// taking a slot once the pool has grown to its working size allocates nothing.
//
// Not a container of live objects: a freed slot keeps its value until the next occupant resets
// what it uses. Main thread only. The task scheduler and the tween engine each own one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

template <class T>
class SlotPool {
 public:
  // A free slot (the last one freed), or a new one at the end. Its value is as the last
  // occupant left it.
  uint32_t Acquire() {
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<uint32_t>(entries_.size());
      entries_.emplace_back();
    }
    entries_[index].used = true;
    ++used_;
    return index;
  }

  // Frees a used slot; its generation moves on, so ids of this occupant read as stale.
  void Release(uint32_t index) {
    Entry& e = entries_[index];
    if (!e.used) return;
    e.used = false;
    if (++e.generation == 0) e.generation = 1;
    free_.push_back(index);
    --used_;
  }

  bool IsUsed(uint32_t index) const { return index < entries_.size() && entries_[index].used; }
  // Whether the slot is used by the occupant that was given `generation`.
  bool Holds(uint32_t index, uint32_t generation) const {
    return generation != 0 && index < entries_.size() && entries_[index].used &&
           entries_[index].generation == generation;
  }
  uint32_t Generation(uint32_t index) const { return entries_[index].generation; }

  T& operator[](uint32_t index) { return entries_[index].value; }
  const T& operator[](uint32_t index) const { return entries_[index].value; }

  // Every slot made so far, used or free: the bound of a loop over all slots.
  uint32_t Size() const { return static_cast<uint32_t>(entries_.size()); }
  size_t UsedCount() const { return used_; }
  void Reserve(size_t n) {
    entries_.reserve(n);
    free_.reserve(n);
  }

 private:
  struct Entry {
    T value{};
    uint32_t generation = 1;
    bool used = false;
  };
  std::vector<Entry> entries_;
  std::vector<uint32_t> free_;
  size_t used_ = 0;
};

}  // namespace engine
