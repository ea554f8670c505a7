#include "platform/vision/detail/LshDescriptorIndex.h"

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
  std::srand(1);
  index_ = std::make_unique<cv::flann::Index>(
      data_, cv::flann::LshIndexParams(options_.tables, options_.keyBits, options_.multiProbe),
      cvflann::FLANN_DIST_HAMMING);
}

LshDescriptorIndex::~LshDescriptorIndex() = default;

void LshDescriptorIndex::Match(const cv::Mat& query, int maxDistance, std::vector<DescriptorMatch>& out) const {
  out.clear();
  if (!index_ || query.empty()) return;
  constexpr int k = 4;
  cv::Mat indices, dists;
  index_->knnSearch(query, indices, dists, k, cv::flann::SearchParams(options_.checks));
  for (int q = 0; q < query.rows; ++q) {
    const int* idx = indices.ptr<int>(q);
    const int* dist = dists.ptr<int>(q);
    if (idx[0] < 0 || idx[0] >= data_.rows || dist[0] > maxDistance) continue;
    int other = 256;
    for (int j = 1; j < k; ++j) {
      if (idx[j] >= 0 && idx[j] < data_.rows && rows_[idx[j]].target != rows_[idx[0]].target) {
        other = dist[j];
        break;
      }
    }
    out.push_back({q, idx[0], dist[0], other});
  }
}

size_t LshDescriptorIndex::MemoryBytes() const {
  // The tables hold one entry per descriptor per table, besides the descriptors themselves.
  return data_.total() + static_cast<size_t>(data_.rows) * options_.tables * 16;
}

}  // namespace engine
