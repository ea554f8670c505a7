// A vocabulary tree over binary descriptors: k-majority clustering (each centre the bitwise
// majority of its cluster), `branching` children per node down to leaves of at most `leafSize`
// descriptors. A query walks down to the nearest leaf and then to the next-nearest branches until
// it has compared `checks` descriptors, so its cost grows with the tree's depth (the logarithm
// of the database), not its size. Built with a fixed seed: the same descriptors give the same
// tree, so tracking runs repeat exactly.
//
// Made and owned by the TargetDetector (DescriptorIndex::Make).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/vision/detail/DescriptorIndex.h"

namespace engine {

class VocabularyTree : public DescriptorIndex {
 public:
  struct Options {
    int branching = 16;  // at most 64
    int leafSize = 64;
    int iterations = 4;
    int checks = 96;
    int margin = 8;  // branches left for later only when this close to the best one (bits)
  };
  VocabularyTree() = default;
  explicit VocabularyTree(Options options) : options_(options) {}

  void Build(const cv::Mat& descriptors, const std::vector<int>& owner) override;
  void Match(const cv::Mat& query, int maxDistance, std::vector<DescriptorMatch>& out) const override;
  size_t MemoryBytes() const override;

 private:
  using Desc = std::array<uint64_t, 4>;
  struct Node {
    // Children [first, first + count) in nodes_ for an inner node; items [first, first + count)
    // in items_ for a leaf.
    int first = 0;
    int count = 0;
    bool leaf = true;
  };
  void BuildNode(int node, std::vector<int>& items, size_t begin, size_t end, int depth, uint64_t& seed);

  Options options_;
  std::vector<Desc> data_;
  std::vector<int> owner_;
  std::vector<Node> nodes_;
  std::vector<Desc> centres_;  // centres_[i] is the centre of nodes_[i]
  std::vector<int> items_;
};

}  // namespace engine
