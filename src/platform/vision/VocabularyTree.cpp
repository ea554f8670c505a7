/*
 * Answers nearest-neighbour queries over 256-bit descriptors with a tree of cluster centres
 * compared by Hamming distance. Build splits the rows recursively through BuildNode and then
 * reorders them so that a leaf is a plain stretch of rows; View instead adopts finished arrays
 * after checking that they form a tree. Either one sets the same node, centre and row pointers,
 * which Match reads without changing them. Match walks each query down to its nearest leaf, then
 * resumes from the closest branches it passed by until its budget of compared rows is used up.
 */
#include "platform/vision/detail/VocabularyTree.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// The splitmix64 generator: a fixed seed gives the same sequence, so building over the same rows
// with the same options repeats the same random picks.
uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Bounds the recursion where clusters shrink slowly; a leaf at this depth may hold more rows than
// leafSize.
constexpr int kMaxDepth = 10;

// A subtree passed by on the way down. Equal distances are ordered by node number, so the order in
// which branches are resumed is fully determined.
struct Branch {
  int distance;
  uint32_t node;
  bool operator>(const Branch& o) const { return distance > o.distance || (distance == o.distance && node > o.node); }
};

using Centre = VocabularyTree::Centre;

const uint64_t* Bits(const FeatureRow& r) { return r.bits; }

}  // namespace

// Reorders the caller's `rows` in place and keeps a pointer into them, so the vector must outlive
// the tree and stay unchanged. Row numbers in later matches refer to the new order.
void VocabularyTree::Build(std::vector<FeatureRow>& rows) {
  ownNodes_.assign(1, Node{});
  ownCentres_.assign(1, Centre{});
  rows_ = rows.data();
  rowCount_ = rows.size();
  items_.clear();
  std::vector<uint32_t> all(rows.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
  uint64_t seed = 0x5eed;
  BuildNode(0, all, 0, all.size(), 0, seed);
  // The rows in the order of the leaves, which now name stretches of them.
  std::vector<FeatureRow> ordered(rows.size());
  // With items_ = {4, 0, 7}, old row 4 becomes row 0, and a leaf with first 1 and size 2 names old
  // rows 0 and 7.
  for (size_t i = 0; i < items_.size(); ++i) ordered[i] = rows[items_[i]];
  rows.swap(ordered);
  items_ = {};
  // The swap exchanged the buffers, and the one rows_ pointed to goes away with `ordered`.
  rows_ = rows.data();
  nodes_ = ownNodes_.data();
  centres_ = ownCentres_.data();
  nodeCount_ = ownNodes_.size();
}

// Copies nothing: the arrays must live as long as the tree is used. Members change only after
// every check has passed, so a failed call leaves the former tree in place.
Status VocabularyTree::View(const Node* nodes, const Centre* centres, size_t count, const FeatureRow* rows,
                            size_t rowCount) {
  if (count == 0) return Error{"the index has no nodes"};
  // A tree: every node but the first is the child of exactly one node before it (so a query
  // visits a node at most once), and a leaf's rows lie within the rows.
  std::vector<uint8_t> parented(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const Node& n = nodes[i];
    // Summed in 64 bits so that it cannot wrap: first 4294967295 with size 2 gives 4294967297, not
    // 1, and fails the range check.
    const uint64_t end = static_cast<uint64_t>(n.first) + n.Size();
    if (n.Leaf()) {
      if (end > rowCount) return Error{"index node " + std::to_string(i) + " names rows beyond the file's"};
      continue;
    }
    // Children lying after their parent rule out cycles, so a walk down always ends. The size
    // limit matters to Match, which keeps one distance per child in an array of kMaxBranching.
    if (n.Size() == 0 || n.Size() > kMaxBranching || n.first <= i || end > count) {
      return Error{"index node " + std::to_string(i) + " has children that are no nodes after it"};
    }
    for (uint64_t c = n.first; c < end; ++c) {
      if (parented[c]++) return Error{"index node " + std::to_string(c) + " has two parents"};
    }
  }
  for (size_t i = 1; i < count; ++i) {
    if (!parented[i]) return Error{"index node " + std::to_string(i) + " hangs from no node"};
  }
  ownNodes_.clear();
  ownCentres_.clear();
  nodes_ = nodes;
  centres_ = centres;
  nodeCount_ = count;
  rows_ = rows;
  rowCount_ = rowCount;
  return Status::Ok();
}

// Turns items[begin, end) into the subtree under `node`, which must already exist. Leaves append
// to items_ depth first, and that order becomes the row order in Build.
void VocabularyTree::BuildNode(uint32_t node, std::vector<uint32_t>& items, size_t begin, size_t end, int depth,
                               uint64_t& seed) {
  const size_t n = end - begin;
  const int b = std::clamp(options_.branching, 2, kMaxBranching);
  auto makeLeaf = [&] {
    // `first` is a position in items_, which is the row number once Build has reordered the rows;
    // the leaf flag shares a word with the size.
    ownNodes_[node] = {static_cast<uint32_t>(items_.size()), static_cast<uint32_t>(n) | Node::kLeaf};
    items_.insert(items_.end(), items.begin() + static_cast<long>(begin), items.begin() + static_cast<long>(end));
  };
  if (n <= static_cast<size_t>(options_.leafSize) || depth >= kMaxDepth || n < static_cast<size_t>(b)) {
    makeLeaf();
    return;
  }
  auto row = [&](size_t i) -> const uint64_t* { return Bits(rows_[items[begin + i]]); };
  // Seeds: a random first centre, then each next one the farthest of a few random candidates
  // from the centres so far (a cheap k-means++).
  std::vector<Centre> centre;
  auto asCentre = [](const uint64_t* bits) {
    Centre c;
    std::memcpy(c.data(), bits, 32);
    return c;
  };
  centre.push_back(asCentre(row(Next(seed) % n)));
  while (static_cast<int>(centre.size()) < b) {
    int bestD = -1;
    Centre best{};
    for (int tries = 0; tries < 8; ++tries) {
      const uint64_t* c = row(Next(seed) % n);
      // A candidate counts by its nearest centre: at 40 and 90 from two centres it scores 40. The
      // best score starts at -1, so even a copy of a centre (score 0) can be taken; its cluster
      // then stays empty, since ties go to the earlier centre.
      int d = 256;
      for (const Centre& k : centre) d = std::min(d, Hamming256(c, k.data()));
      if (d > bestD) {
        bestD = d;
        best = asCentre(c);
      }
    }
    centre.push_back(best);
  }
  std::vector<int> assign(n, 0);
  for (int it = 0; it < options_.iterations; ++it) {
    std::vector<std::array<int, 256>> bits(static_cast<size_t>(b));
    for (auto& a : bits) a.fill(0);
    std::vector<int> size(static_cast<size_t>(b), 0);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t* d = row(i);
      int best = 0, bestD = 257;
      for (int c = 0; c < b; ++c) {
        const int dist = Hamming256(d, centre[static_cast<size_t>(c)].data());
        if (dist < bestD) {
          bestD = dist;
          best = c;
        }
      }
      assign[i] = best;
      ++size[static_cast<size_t>(best)];
      // Centres are left as they are after the last assignment, so the stored ones are those the
      // rows were grouped by.
      if (it + 1 == options_.iterations) continue;  // the last pass only assigns
      auto& bc = bits[static_cast<size_t>(best)];
      for (int w = 0; w < 4; ++w) {
        uint64_t v = d[w];
        while (v) {
          ++bc[static_cast<size_t>(w) * 64 + static_cast<size_t>(__builtin_ctzll(v))];
          // Clears the lowest set bit, so the loop runs once per set bit.
          v &= v - 1;
        }
      }
    }
    if (it + 1 == options_.iterations) break;
    for (int c = 0; c < b; ++c) {
      if (size[static_cast<size_t>(c)] == 0) continue;
      Centre m{};
      for (int bit = 0; bit < 256; ++bit) {
        // A bitwise majority, which minimises the summed Hamming distance to the members. A tie
        // leaves the bit clear: 3 of 5 sets it (6 > 5), 2 of 4 does not (4 > 4 fails).
        if (2 * bits[static_cast<size_t>(c)][static_cast<size_t>(bit)] > size[static_cast<size_t>(c)]) {
          m[static_cast<size_t>(bit / 64)] |= 1ull << (bit % 64);
        }
      }
      centre[static_cast<size_t>(c)] = m;
    }
  }
  // Group the items by cluster; empty clusters make no child.
  std::vector<int> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return assign[static_cast<size_t>(x)] < assign[static_cast<size_t>(y)]; });
  std::vector<uint32_t> sorted(n);
  for (size_t i = 0; i < n; ++i) sorted[i] = items[begin + static_cast<size_t>(order[i])];
  std::copy(sorted.begin(), sorted.end(), items.begin() + static_cast<long>(begin));
  std::vector<std::pair<size_t, size_t>> ranges;
  std::vector<int> which;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    const int c = assign[static_cast<size_t>(order[i])];
    while (j < n && assign[static_cast<size_t>(order[j])] == c) ++j;
    ranges.emplace_back(begin + i, begin + j);
    which.push_back(c);
    i = j;
  }
  if (ranges.size() < 2) {  // identical descriptors: nothing to split
    makeLeaf();
    return;
  }
  // All children are added before any of them is split, so siblings are contiguous and come after
  // their parent, as View demands. Centres grow in step, keeping node i's centre at index i.
  const auto first = static_cast<uint32_t>(ownNodes_.size());
  ownNodes_[node] = {first, static_cast<uint32_t>(ranges.size())};
  for (size_t k = 0; k < ranges.size(); ++k) {
    ownNodes_.emplace_back();
    ownCentres_.push_back(centre[static_cast<size_t>(which[k])]);
  }
  for (size_t k = 0; k < ranges.size(); ++k) {
    BuildNode(first + static_cast<uint32_t>(k), items, ranges[k].first, ranges[k].second, depth + 1, seed);
  }
}

void VocabularyTree::Match(const cv::Mat& query, const Search& search, std::vector<DescriptorMatch>& out) const {
  out.clear();
  if (rowCount_ == 0 || nodeCount_ == 0 || query.empty()) return;
  CV_Assert(query.cols == 32 && query.type() == CV_8UC1);
  // The nearest rows of distinct targets, nearest first (at least two, for the nearest's other).
  const int neighbours = std::clamp(search.neighbours, 1, kMaxNeighbours);
  // Two targets are kept even when one neighbour is asked for, because the second supplies the
  // first one's `other`.
  const int keep = std::max(2, neighbours);
  const int checks = search.checks > 0 ? search.checks : options_.checks;
  struct Near {
    int distance;
    uint32_t row;
    uint32_t target;
  };
  Near nearest[kMaxNeighbours];
  // A small binary heap of branches not taken, reused across queries.
  std::vector<Branch> heap;
  heap.reserve(256);
  // The standard heap functions put the largest on top; the reversed comparison puts the nearest
  // branch there.
  auto greater = [](const Branch& a, const Branch& b) { return a > b; };
  for (int q = 0; q < query.rows; ++q) {
    uint64_t d[4];
    std::memcpy(d, query.ptr(q), 32);
    int count = 0;
    int checked = 0;
    heap.clear();
    uint32_t node = 0;
    while (true) {
      // Walk down from `node` to a leaf, remembering the other branches that come close (a
      // branch much farther than the best one rarely holds the nearest neighbour).
      while (!nodes_[node].Leaf()) {
        const Node& nd = nodes_[node];
        int dist[kMaxBranching];
        uint32_t next = nd.first;
        int nextD = 257;
        for (uint32_t c = 0; c < nd.Size(); ++c) {
          dist[c] = Hamming256(d, centres_[nd.first + c].data());
          if (dist[c] < nextD) {
            nextD = dist[c];
            next = nd.first + c;
          }
        }
        for (uint32_t c = 0; c < nd.Size(); ++c) {
          // The margin is relative to the best child: with a margin of 20 and a best distance of
          // 50, a child at 70 is remembered and one at 71 is dropped for this query.
          if (nd.first + c == next || dist[c] > nextD + options_.margin) continue;
          heap.push_back({dist[c], nd.first + c});
          std::push_heap(heap.begin(), heap.end(), greater);
        }
        node = next;
      }
      const Node& leaf = nodes_[node];
      const FeatureRow* r = rows_ + leaf.first;
      for (uint32_t i = 0; i < leaf.Size(); ++i, ++r) {
        const int dist = Hamming256(d, r->bits);
        if (count == keep && dist >= nearest[count - 1].distance) continue;
        // Its target's place in the list, if it has one; the row goes in only nearer.
        int at = 0;
        while (at < count && nearest[at].target != r->target) ++at;
        if (at < count && nearest[at].distance <= dist) continue;
        // A new target takes a free slot or pushes out the farthest one, which the check above has
        // shown to be farther than this row.
        if (at == count) at = count < keep ? count++ : count - 1;
        // Shifts farther entries back to keep the list sorted. With A at 30 and B at 50, a row of
        // B at 20 starts at slot 1, moves A there and lands in slot 0, so B still appears once.
        int k = at;
        for (; k > 0 && nearest[k - 1].distance > dist; --k) nearest[k] = nearest[k - 1];
        nearest[k] = {dist, leaf.first + i, r->target};
      }
      checked += static_cast<int>(leaf.Size());
      // The budget is tested between leaves, so a query scans at least one leaf and may overshoot:
      // with 100 checks and leaves of 30 rows it stops after 120.
      if (checked >= checks || heap.empty()) break;
      std::pop_heap(heap.begin(), heap.end(), greater);
      node = heap.back().node;
      heap.pop_back();
    }
    const int give = std::min(count, neighbours);
    for (int k = 0; k < give; ++k) {
      if (nearest[k].distance > search.maxDistance) break;
      // Distances 20, 35, 50 give `other` values 35, 20, 20. The runner-up counts even beyond
      // maxDistance, and a lone target gets 256, the largest possible distance.
      const int other = k == 0 ? (count > 1 ? nearest[1].distance : 256) : nearest[0].distance;
      out.push_back({q, static_cast<int>(nearest[k].row), nearest[k].distance, std::min(other, 256)});
    }
  }
}

// Counts nodes and centres, whether built here or viewed, but not the rows.
size_t VocabularyTree::MemoryBytes() const { return nodeCount_ * (sizeof(Node) + sizeof(Centre)); }

}  // namespace engine
