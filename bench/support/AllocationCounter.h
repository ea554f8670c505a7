// Counts calls of the global operator new, so that benchmarks can report heap allocations per
// iteration as a counter. Linked into every benchmark binary.
#pragma once

#include <cstdint>

namespace bench {

uint64_t AllocationCount();

// Allocations made between construction and Count().
class AllocationScope {
 public:
  AllocationScope() : start_(AllocationCount()) {}
  uint64_t Count() const { return AllocationCount() - start_; }

 private:
  uint64_t start_;
};

// Runs the benchmark loop, calling `frame` once per iteration, and reports the heap
// allocations made inside it as the counter "allocs_per_frame".
template <class State, class Frame>
void RunCountingAllocations(State& state, Frame&& frame) {
  uint64_t allocations = 0;
  for (auto _ : state) {
    AllocationScope scope;
    frame();
    allocations += scope.Count();
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

}  // namespace bench
