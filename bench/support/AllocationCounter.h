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

}  // namespace bench
