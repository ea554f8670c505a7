// A vocabulary tree over binary descriptors: k-majority clustering (each centre the bitwise
// majority of its cluster), `branching` children per node down to leaves of at most `leafSize`
// descriptors. A query walks down to the nearest leaf and then to the next-nearest branches until
// it has compared `checks` descriptors, so its cost grows with the tree's depth (the logarithm
// of the database), not its size. Built with a fixed seed: the same descriptors give the same
// tree, so tracking runs repeat exactly.
//
// Building puts the rows in the order of the leaves (a leaf's rows lie together, so a query
// reads them in one stretch); the nodes and their centres are what the database file keeps
// beside the rows, and a tree is made over a file's as they lie (View), checked first. Owned
// by the TargetDatabase; the rows it searches are the database's and outlive it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/vision/detail/DescriptorIndex.h"

namespace engine {

class VocabularyTree : public DescriptorIndex {
 public:
  struct Options {
    int branching = 16;  // at most kMaxBranching
    int leafSize = 64;
    int iterations = 4;
    int checks = 96;
    int margin = 8;  // branches left for later only when this close to the best one (bits)
  };
  static constexpr int kMaxBranching = 64;
  static constexpr int kMaxNeighbours = 8;
  // A node as the file keeps it: an inner node's children are nodes [first, first + count), a
  // leaf's rows are rows [first, first + count); the top bit of `count` marks a leaf.
  struct Node {
    uint32_t first = 0;
    uint32_t count = 0;
    static constexpr uint32_t kLeaf = 0x80000000u;
    bool Leaf() const { return (count & kLeaf) != 0; }
    uint32_t Size() const { return count & ~kLeaf; }
  };
  using Centre = std::array<uint64_t, 4>;
  static_assert(sizeof(Node) == 8 && sizeof(Centre) == 32, "the file's layout");

  VocabularyTree() = default;
  explicit VocabularyTree(Options options) : options_(options) {}
  // Moved with what it owns (the views into it stay good); never copied.
  VocabularyTree(VocabularyTree&&) = default;
  VocabularyTree& operator=(VocabularyTree&&) = default;
  VocabularyTree(const VocabularyTree&) = delete;
  VocabularyTree& operator=(const VocabularyTree&) = delete;

  // Clusters `rows` and puts them in the order of the leaves.
  void Build(std::vector<FeatureRow>& rows);
  // A tree over nodes and centres kept elsewhere (a mapped file), searching `rows`: every child
  // after its parent and within the nodes, at most kMaxBranching of them, every leaf within the
  // rows; otherwise an error that says what is wrong.
  Status View(const Node* nodes, const Centre* centres, size_t count, const FeatureRow* rows, size_t rowCount);

  void Match(const cv::Mat& query, const Search& search, std::vector<DescriptorMatch>& out) const override;
  size_t MemoryBytes() const override;

  size_t NodeCount() const { return nodeCount_; }
  const Node* Nodes() const { return nodes_; }
  const Centre* Centres() const { return centres_; }

 private:
  void BuildNode(uint32_t node, std::vector<uint32_t>& items, size_t begin, size_t end, int depth, uint64_t& seed);

  Options options_;
  const FeatureRow* rows_ = nullptr;
  size_t rowCount_ = 0;
  const Node* nodes_ = nullptr;
  const Centre* centres_ = nullptr;
  size_t nodeCount_ = 0;
  // What Build made (a viewed tree's are the file's).
  std::vector<Node> ownNodes_;
  std::vector<Centre> ownCentres_;
  std::vector<uint32_t> items_;  // while building: the rows' order of the leaves
};

}  // namespace engine
