// One index over the binary descriptors of every target, answering for each descriptor of a
// camera frame its nearest neighbour among all targets' descriptors (and how much nearer it is
// than the nearest of another target, for the ratio test). Two kinds, chosen by measurement
// (bench_vision): a vocabulary tree of our own (the default) and FLANN's LSH tables.
//
// Not the voting or the geometry (TargetDetector). Made by the detector from the database,
// owned by it; read-only after Build, so queries from one thread at a time need no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace engine {

struct DescriptorMatch {
  int query = -1;    // row of the query descriptor
  int train = -1;    // row of the indexed descriptor
  int distance = 0;  // Hamming distance to it
  int other = 256;   // Hamming distance to the nearest descriptor of another target
};

enum class IndexKind { VocabularyTree, Lsh };
const char* ToString(IndexKind kind);

class DescriptorIndex {
 public:
  virtual ~DescriptorIndex() = default;
  // `descriptors`: one 32-byte row each; `owner[i]`: the target of row i.
  virtual void Build(const cv::Mat& descriptors, const std::vector<int>& owner) = 0;
  // One match per query row that found a neighbour within `maxDistance`.
  virtual void Match(const cv::Mat& query, int maxDistance, std::vector<DescriptorMatch>& out) const = 0;
  virtual size_t MemoryBytes() const = 0;

  static std::unique_ptr<DescriptorIndex> Make(IndexKind kind);
};

// Hamming distance of two 32-byte descriptors.
inline int Hamming256(const uint64_t* a, const uint64_t* b) {
  return __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) + __builtin_popcountll(a[2] ^ b[2]) +
         __builtin_popcountll(a[3] ^ b[3]);
}

}  // namespace engine
