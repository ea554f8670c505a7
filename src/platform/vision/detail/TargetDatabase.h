// The target database: for every printed target its tracker name, printed size, reference
// picture and the binary features the detector matches against (docs/target-db.md has the
// file format: a header with a version, per target checked lengths, a checksum at the end).
//
// Loading checks everything before it trusts anything: a foreign, truncated, corrupt or
// inconsistent file is an error that says what is wrong, never a crash; so is a reference
// picture over the vision wing's size limit (PictureLimits.h). It is not the index
// the detector searches (TargetDetector builds that from it). Made by kqtarget, the tests and
// the benchmarks; loaded by the vision tracker and owned by whoever loads it.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Result.h"
#include "platform/vision/PictureLimits.h"
#include "platform/vision/detail/PlanarPose.h"

namespace engine {

struct TargetEntry {
  std::string name;  // the tracker name, as ImageTarget::trackerName holds it
  TargetGeometry geometry;
  std::vector<cv::KeyPoint> keypoints;  // in reference picture pixels
  cv::Mat descriptors;                  // one row of kDescriptorBytes per keypoint, CV_8U
  cv::Mat picture;                      // the reference picture, 8-bit grey
};

class TargetDatabase {
 public:
  static constexpr uint32_t kVersion = 1;
  static constexpr uint32_t kDescriptorOrb = 1;
  static constexpr int kDescriptorBytes = 32;
  static constexpr size_t kMaxNameBytes = 255;
  static constexpr uint32_t kMaxKeypoints = 100000;

  static Result<TargetDatabase> Load(const std::string& path);
  // `source` names the bytes in error messages (a path, "fuzz input").
  static Result<TargetDatabase> FromBytes(const uint8_t* data, size_t size, const std::string& source);
  Result<Bytes> ToBytes() const;
  Status Save(const std::string& path) const;

  // Refuses an entry whose name is empty, too long or taken, or whose data is inconsistent.
  Status Add(TargetEntry entry);

  const std::vector<TargetEntry>& Targets() const { return targets_; }
  size_t Size() const { return targets_.size(); }
  // Index of the entry with that tracker name, or -1.
  int Find(std::string_view name) const;

  // FNV-1a, 64 bits: the file's checksum.
  static uint64_t Checksum(const uint8_t* data, size_t size);

 private:
  std::vector<TargetEntry> targets_;
};

}  // namespace engine
