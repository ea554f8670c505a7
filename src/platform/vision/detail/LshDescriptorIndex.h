// FLANN's locality-sensitive hashing over binary descriptors, behind the DescriptorIndex
// interface: the measured alternative to the vocabulary tree (bench_vision compares them).
// FLANN draws its hash functions with the C library's rand(); Build seeds it first so that the
// same descriptors give the same tables. Made over a database's rows (which outlive it) and
// owned by the TargetDetector, when it is asked for this kind.
#pragma once

#include <memory>

#include "platform/vision/detail/DescriptorIndex.h"

namespace cv::flann {
class Index;
}

namespace engine {

class LshDescriptorIndex : public DescriptorIndex {
 public:
  struct Options {
    // Measured on the demo city's 98,000 descriptors: more tables or shorter keys find more
    // right neighbours but cost tens of milliseconds a frame; this is the best trade found.
    int tables = 6;
    int keyBits = 20;
    int multiProbe = 0;
    int checks = 32;
  };
  LshDescriptorIndex(const FeatureRow* rows, size_t count);
  LshDescriptorIndex(const FeatureRow* rows, size_t count, Options options);
  ~LshDescriptorIndex() override;

  void Match(const cv::Mat& query, const Search& search, std::vector<DescriptorMatch>& out) const override;
  size_t MemoryBytes() const override;

 private:
  Options options_;
  const FeatureRow* rows_;
  cv::Mat data_;
  std::unique_ptr<cv::flann::Index> index_;
};

}  // namespace engine
