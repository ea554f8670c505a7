/*
 * Finds a near stored descriptor for each query descriptor, and how close the best one of another
 * owner comes. Build copies the descriptors and splits them again and again into clusters, each
 * around a centre. Match walks down to the nearest leaf, then tries other close branches until
 * enough descriptors are checked, so its answer is approximate. Leaves are ranges of items_, which
 * holds row numbers into data_ and owner_, while nodes_ and centres_ run in step. Build replaces
 * the whole tree; Match only reads it.
 */
#include "platform/vision/detail/VocabularyTree.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// A SplitMix64 step. Equal seeds give equal numbers, so the same descriptors in the same order
// build the same tree.
uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Bounds the recursion when splits are lopsided; a group this deep becomes a leaf whatever its
// size.
constexpr int kMaxDepth = 10;

struct Branch {
  int distance;
  int node;
  // Equal distances are ordered by node number, which keeps the order of visits fixed.
  bool operator>(const Branch& o) const { return distance > o.distance || (distance == o.distance && node > o.node); }
};

}  // namespace

void VocabularyTree::Build(const cv::Mat& descriptors, const std::vector<int>& owner) {
  CV_Assert(descriptors.empty() || (descriptors.cols == 32 && descriptors.type() == CV_8UC1));
  CV_Assert(static_cast<int>(owner.size()) == descriptors.rows);
  data_.resize(static_cast<size_t>(descriptors.rows));
  // Copied row by row, since a matrix may have gaps between its rows.
  for (int r = 0; r < descriptors.rows; ++r) std::memcpy(data_[static_cast<size_t>(r)].data(), descriptors.ptr(r), 32);
  owner_ = owner;
  nodes_.assign(1, Node{});
  // The root's centre is never compared; it only keeps the centres at the same index as their
  // nodes.
  centres_.assign(1, Desc{});
  items_.clear();
  std::vector<int> all(data_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  uint64_t seed = 0x5eed;
  BuildNode(0, all, 0, all.size(), 0, seed);
}

// Works on items from begin up to, not including, end, and reorders that part so that each child
// gets one unbroken range.
void VocabularyTree::BuildNode(int node, std::vector<int>& items, size_t begin, size_t end, int depth, uint64_t& seed) {
  const size_t n = end - begin;
  const int b = options_.branching;
  auto makeLeaf = [&] {
    // In a leaf the first number points into items_; in an inner node it points to the first child
    // in nodes_.
    nodes_[static_cast<size_t>(node)] = {static_cast<int>(items_.size()), static_cast<int>(n), true};
    items_.insert(items_.end(), items.begin() + static_cast<long>(begin), items.begin() + static_cast<long>(end));
  };
  if (n <= static_cast<size_t>(options_.leafSize) || depth >= kMaxDepth || n < static_cast<size_t>(b)) {
    makeLeaf();
    return;
  }
  // Seeds: a random first centre, then each next one the farthest of a few random candidates
  // from the centres so far (a cheap k-means++).
  std::vector<Desc> centre;
  centre.push_back(data_[static_cast<size_t>(items[begin + Next(seed) % n])]);
  while (static_cast<int>(centre.size()) < b) {
    // Starts below any distance, so a candidate is taken even when all are copies of a centre and
    // lie at 0.
    int bestD = -1;
    Desc best{};
    for (int tries = 0; tries < 8; ++tries) {
      const Desc& c = data_[static_cast<size_t>(items[begin + Next(seed) % n])];
      int d = 256;
      for (const Desc& k : centre) d = std::min(d, Hamming256(c.data(), k.data()));
      if (d > bestD) {
        bestD = d;
        best = c;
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
      const Desc& d = data_[static_cast<size_t>(items[begin + i])];
      int best = 0, bestD = 257;
      for (int c = 0; c < b; ++c) {
        const int dist = Hamming256(d.data(), centre[static_cast<size_t>(c)].data());
        if (dist < bestD) {
          bestD = dist;
          best = c;
        }
      }
      assign[i] = best;
      ++size[static_cast<size_t>(best)];
      // So the final groups belong to the centres that are stored, not to ones moved afterwards.
      if (it + 1 == options_.iterations) continue;  // the last pass only assigns
      auto& bc = bits[static_cast<size_t>(best)];
      for (int w = 0; w < 4; ++w) {
        uint64_t v = d[static_cast<size_t>(w)];
        while (v) {
          ++bc[static_cast<size_t>(w) * 64 + static_cast<size_t>(__builtin_ctzll(v))];
          // Clears the lowest set bit, so only set bits cost a turn: binary 1100 counts bit 2,
          // then bit 3, then stops.
          v &= v - 1;
        }
      }
    }
    if (it + 1 == options_.iterations) break;
    for (int c = 0; c < b; ++c) {
      // An empty cluster keeps its centre; the vote below would turn it into all zeros.
      if (size[static_cast<size_t>(c)] == 0) continue;
      Desc m{};
      for (int bit = 0; bit < 256; ++bit) {
        // A majority vote per bit, which gives the smallest total Hamming distance to the members.
        // Three of five set the bit; a tie of two in four leaves it clear.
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
  std::vector<int> sorted(n);
  for (size_t i = 0; i < n; ++i) sorted[i] = items[begin + static_cast<size_t>(order[i])];
  std::copy(sorted.begin(), sorted.end(), items.begin() + static_cast<long>(begin));
  std::vector<std::pair<size_t, size_t>> ranges;
  std::vector<int> which;
  // Cuts the sorted order into runs. Clusters 0, 0, 2 with begin at 10 give the ranges 10 to 12
  // and 12 to 13, and the centres 0 and 2.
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
  const int first = static_cast<int>(nodes_.size());
  nodes_[static_cast<size_t>(node)] = {first, static_cast<int>(ranges.size()), false};
  // All children are added before any is split, because they must stand side by side and the
  // recursion appends its own nodes behind them.
  for (size_t k = 0; k < ranges.size(); ++k) {
    nodes_.emplace_back();
    centres_.push_back(centre[static_cast<size_t>(which[k])]);
  }
  for (size_t k = 0; k < ranges.size(); ++k) {
    BuildNode(first + static_cast<int>(k), items, ranges[k].first, ranges[k].second, depth + 1, seed);
  }
}

void VocabularyTree::Match(const cv::Mat& query, int maxDistance, std::vector<DescriptorMatch>& out) const {
  out.clear();
  if (data_.empty() || query.empty()) return;
  CV_Assert(query.cols == 32 && query.type() == CV_8UC1);
  // A small binary heap of branches not taken, reused across queries.
  std::vector<Branch> heap;
  heap.reserve(256);
  auto greater = [](const Branch& a, const Branch& b) { return a > b; };
  for (int q = 0; q < query.rows; ++q) {
    Desc d;
    std::memcpy(d.data(), query.ptr(q), 32);
    // 257 is one more than the largest possible distance and means none found yet.
    int best = 257, bestIdx = -1, other = 257;
    int checked = 0;
    heap.clear();
    int node = 0;
    while (true) {
      // Walk down from `node` to a leaf, remembering the other branches that come close (a
      // branch much farther than the best one rarely holds the nearest neighbour).
      while (!nodes_[static_cast<size_t>(node)].leaf) {
        const Node& nd = nodes_[static_cast<size_t>(node)];
        int dist[64];
        int next = nd.first, nextD = 257;
        for (int c = 0; c < nd.count; ++c) {
          dist[c] = Hamming256(d.data(), centres_[static_cast<size_t>(nd.first) + static_cast<size_t>(c)].data());
          if (dist[c] < nextD) {
            nextD = dist[c];
            next = nd.first + c;
          }
        }
        for (int c = 0; c < nd.count; ++c) {
          // With the nearest child at 60 and a margin of 20, a child at 80 is kept for later and
          // one at 81 is dropped.
          if (nd.first + c == next || dist[c] > nextD + options_.margin) continue;
          heap.push_back({dist[c], nd.first + c});
          std::push_heap(heap.begin(), heap.end(), greater);
        }
        node = next;
      }
      const Node& leaf = nodes_[static_cast<size_t>(node)];
      for (int i = leaf.first; i < leaf.first + leaf.count; ++i) {
        const int idx = items_[static_cast<size_t>(i)];
        const int dist = Hamming256(d.data(), data_[static_cast<size_t>(idx)].data());
        if (dist < best) {
          // The old best becomes the rival when the owner changes. Owner A at 30, then B at 20,
          // gives best 20 and other 30; A at 25 then lowers other to 25.
          if (bestIdx >= 0 && owner_[static_cast<size_t>(bestIdx)] != owner_[static_cast<size_t>(idx)]) {
            other = std::min(other, best);
          }
          best = dist;
          bestIdx = idx;
        } else {
          if (owner_[static_cast<size_t>(idx)] != owner_[static_cast<size_t>(bestIdx)]) other = std::min(other, dist);
        }
      }
      checked += leaf.count;
      // Tested after a whole leaf, so the number checked can pass the limit. Otherwise the closest
      // waiting branch, from whatever level, is next.
      if (checked >= options_.checks || heap.empty()) break;
      std::pop_heap(heap.begin(), heap.end(), greater);
      node = heap.back().node;
      heap.pop_back();
    }
    // A query with nothing close enough gets no entry, so a match must be tied to its query by the
    // stored row. Other is 256 when no second owner was met.
    if (bestIdx >= 0 && best <= maxDistance) out.push_back({q, bestIdx, best, std::min(other, 256)});
  }
}

// Counts the elements in use, not the spare capacity of the vectors.
size_t VocabularyTree::MemoryBytes() const {
  return data_.size() * sizeof(Desc) + owner_.size() * sizeof(int) + nodes_.size() * sizeof(Node) +
         centres_.size() * sizeof(Desc) + items_.size() * sizeof(int);
}

}  // namespace engine
