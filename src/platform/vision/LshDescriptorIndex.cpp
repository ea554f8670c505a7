/*
 * Finds the stored 32-byte descriptors nearest to each query by Hamming distance, at most one per
 * target. The constructor copies the descriptor bits into one matrix and builds FLANN's tables
 * over it; Match looks up targets through the caller's rows, which are not copied and must outlive
 * the index. With no rows, nothing is built and Match gives no matches.
 */
#include "platform/vision/detail/LshDescriptorIndex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <opencv2/flann.hpp>

namespace engine {

const char* ToString(IndexKind kind) { return kind == IndexKind::Lsh ? "lsh" : "tree"; }

LshDescriptorIndex::LshDescriptorIndex(const FeatureRow* rows, size_t count)
    : LshDescriptorIndex(rows, count, Options{}) {}

LshDescriptorIndex::LshDescriptorIndex(const FeatureRow* rows, size_t count, Options options)
    : options_(options), rows_(rows) {
  if (count == 0) return;
  data_.create(static_cast<int>(count), 32, CV_8UC1);
  for (size_t i = 0; i < count; ++i) std::memcpy(data_.ptr(static_cast<int>(i)), rows[i].bits, 32);
  // The seed is process-wide: building an index restarts std::rand for its other users too.
  std::srand(1);
  index_ = std::make_unique<cv::flann::Index>(
      data_, cv::flann::LshIndexParams(options_.tables, options_.keyBits, options_.multiProbe),
      cvflann::FLANN_DIST_HAMMING);
}

LshDescriptorIndex::~LshDescriptorIndex() = default;

void LshDescriptorIndex::Match(const cv::Mat& query, const Search& search, std::vector<DescriptorMatch>& out) const {
  out.clear();
  if (!index_ || query.empty()) return;
  // Enough neighbours for that many distinct targets, most of the time.
  const int neighbours = std::clamp(search.neighbours, 1, 8);
  const int k = 4 * neighbours;
  cv::Mat indices, dists;
  index_->knnSearch(query, indices, dists, k,
                    cv::flann::SearchParams(search.checks > 0 ? search.checks : options_.checks));
  for (int q = 0; q < query.rows; ++q) {
    const int* idx = indices.ptr<int>(q);
    const int* dist = dists.ptr<int>(q);
    // The nearest of each target, nearest first (FLANN gives them in order).
    int first[8], count = 0;
    for (int j = 0; j < k && count < 8; ++j) {
      // An unfilled result slot has no valid index and must not reach rows_.
      if (idx[j] < 0 || idx[j] >= data_.rows) continue;
      bool seen = false;
      for (int c = 0; c < count; ++c) seen = seen || rows_[idx[first[c]]].target == rows_[idx[j]].target;
      if (!seen) first[count++] = j;
    }
    for (int c = 0; c < std::min(count, neighbours); ++c) {
      const int j = first[c];
      if (dist[j] > search.maxDistance) break;
      // The best target is compared with the runner-up, later ones with the best: distances 20
      // (A), 25 (A), 40 (B) give A 40 and B 20. A lone target gets 256, every bit different.
      const int other = c == 0 ? (count > 1 ? dist[first[1]] : 256) : dist[first[0]];
      out.push_back({q, idx[j], dist[j], std::min(other, 256)});
    }
  }
}

size_t LshDescriptorIndex::MemoryBytes() const {
  // The tables hold one entry per descriptor per table, besides the descriptors themselves.
  return data_.total() + static_cast<size_t>(data_.rows) * options_.tables * 16;
}

}  // namespace engine
