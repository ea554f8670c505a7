// One index over the binary descriptors of every target of a database, answering for each
// descriptor of a camera frame its nearest neighbour among all targets' descriptors (and how much
// nearer it is than the nearest of another target, for the ratio test). Two kinds, chosen by
// measurement (bench_vision): a vocabulary tree of our own (the default, kept in the database
// file) and FLANN's LSH tables (made over the same rows when asked for).
//
// The rows are the database's (FeatureRow: a descriptor, its target, where it lies); an index
// answers with row numbers. Read-only once made, so queries from one thread at a time need no
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace engine {

// One feature of a target: its 256-bit descriptor, its target (numbered within its database
// file), and where it lies in the target's picture, in eighths of a pixel. The layout is the
// file's (docs/target-db.md), so a mapped file's rows are read as they lie.
struct FeatureRow {
  uint64_t bits[4];
  uint32_t target;
  uint16_t x8, y8;
  cv::Point2f Position() const { return {x8 / 8.0f, y8 / 8.0f}; }
};
static_assert(sizeof(FeatureRow) == 40, "the file's row is 40 bytes");

struct DescriptorMatch {
  int query = -1;    // row of the query descriptor
  int train = -1;    // row of the index's rows
  int distance = 0;  // Hamming distance to it
  int other = 256;   // Hamming distance to the nearest descriptor of another target
};

enum class IndexKind { VocabularyTree, Lsh };
const char* ToString(IndexKind kind);

class DescriptorIndex {
 public:
  virtual ~DescriptorIndex() = default;
  // Per query row (32 bytes each), the nearest row of each of the `neighbours` nearest targets
  // within `maxDistance`, nearest first; each match's `other` is the nearest distance of another
  // target. `checks`: how many rows a query compares at most (0: the index's own default).
  struct Search {
    int maxDistance = 64;
    int neighbours = 1;  // at most 8
    int checks = 0;
  };
  virtual void Match(const cv::Mat& query, const Search& search, std::vector<DescriptorMatch>& out) const = 0;
  virtual size_t MemoryBytes() const = 0;
};

// Hamming distance of two 32-byte descriptors.
inline int Hamming256(const uint64_t* a, const uint64_t* b) {
  return __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) + __builtin_popcountll(a[2] ^ b[2]) +
         __builtin_popcountll(a[3] ^ b[3]);
}

}  // namespace engine
