/*
 * Finds, for each query descriptor, the nearest stored one by Hamming distance through FLANN's LSH
 * tables, and chooses between this index and VocabularyTree. Build must run before Match gives
 * results; until then, or after an empty Build, Match returns an empty list.
 */
#include "platform/vision/detail/LshDescriptorIndex.h"

#include <cstdlib>
#include <opencv2/flann.hpp>

#include "platform/vision/detail/VocabularyTree.h"

namespace engine {

const char* ToString(IndexKind kind) { return kind == IndexKind::Lsh ? "lsh" : "tree"; }

std::unique_ptr<DescriptorIndex> DescriptorIndex::Make(IndexKind kind) {
  if (kind == IndexKind::Lsh) return std::make_unique<LshDescriptorIndex>();
  return std::make_unique<VocabularyTree>();
}

LshDescriptorIndex::LshDescriptorIndex() = default;
LshDescriptorIndex::LshDescriptorIndex(Options options) : options_(options) {}
LshDescriptorIndex::~LshDescriptorIndex() = default;

void LshDescriptorIndex::Build(const cv::Mat& descriptors, const std::vector<int>& owner) {
  // A copy, because the FLANN index refers to these rows instead of holding its own.
  data_ = descriptors.clone();
  owner_ = owner;
  index_.reset();
  if (data_.empty()) return;
  std::srand(1);
  index_ = std::make_unique<cv::flann::Index>(
      data_, cv::flann::LshIndexParams(options_.tables, options_.keyBits, options_.multiProbe),
      cvflann::FLANN_DIST_HAMMING);
}

void LshDescriptorIndex::Match(const cv::Mat& query, int maxDistance, std::vector<DescriptorMatch>& out) const {
  out.clear();
  if (!index_ || query.empty()) return;
  constexpr int k = 4;
  cv::Mat indices, dists;
  index_->knnSearch(query, indices, dists, k, cv::flann::SearchParams(options_.checks));
  for (int q = 0; q < query.rows; ++q) {
    const int* idx = indices.ptr<int>(q);
    const int* dist = dists.ptr<int>(q);
    // FLANN marks missing neighbours with -1.
    if (idx[0] < 0 || idx[0] >= data_.rows || dist[0] > maxDistance) continue;
    int other = 256;
    for (int j = 1; j < k; ++j) {
      // Neighbours of the best match's own owner are passed over: owners 7, 7, 3 at distances 20,
      // 25, 41 give other = 41. With none of another owner among the four it stays 256.
      if (idx[j] >= 0 && idx[j] < data_.rows &&
          owner_[static_cast<size_t>(idx[j])] != owner_[static_cast<size_t>(idx[0])]) {
        other = dist[j];
        break;
      }
    }
    out.push_back({q, idx[0], dist[0], other});
  }
}

size_t LshDescriptorIndex::MemoryBytes() const {
  // The tables hold one entry per descriptor per table, besides the descriptors themselves.
  return data_.total() + owner_.size() * sizeof(int) + static_cast<size_t>(data_.rows) * options_.tables * 16;
}

}  // namespace engine
