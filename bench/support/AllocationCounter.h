// Counts calls of the global operator new, so that benchmarks can report heap allocations per
// iteration as a counter. Linked into every benchmark binary.
#pragma once

#include <cstdint>

namespace bench {

// Allocations by every thread of the process.
uint64_t AllocationCount();
// Allocations by the calling thread only: a frame's own, without what worker threads (a
// downloader, a preference writer) do meanwhile.
uint64_t ThreadAllocationCount();

// Allocations made between construction and Count(), by every thread.
class AllocationScope {
 public:
  AllocationScope() : start_(AllocationCount()) {}
  uint64_t Count() const { return AllocationCount() - start_; }

 private:
  uint64_t start_;
};

// Runs the benchmark loop, calling `frame` once per iteration, and reports the heap
// allocations made inside it by the calling thread as the counter "allocs_per_frame", and
// those of every thread meanwhile as "allocs_per_frame_all_threads".
template <class State, class Frame>
void RunCountingAllocations(State& state, Frame&& frame) {
  uint64_t own = 0;
  uint64_t all = 0;
  for (auto _ : state) {
    const uint64_t own0 = ThreadAllocationCount();
    const uint64_t all0 = AllocationCount();
    frame();
    own += ThreadAllocationCount() - own0;
    all += AllocationCount() - all0;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(own) / n;
  state.counters["allocs_per_frame_all_threads"] = static_cast<double>(all) / n;
}

}  // namespace bench
