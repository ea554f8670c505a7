// The target database: for every printed target its tracker name, printed size, the binary
// features the detector matches against, the index over all of them (a vocabulary tree), and the
// model the refiner aligns every frame against (points of the picture and a small template of
// the picture around each at four resolutions). docs/target-db.md has the file format: a header
// with a version, every part's place and size, a checksum at the end.
//
// Everything the tracker needs is made when the database is built (kqtarget build, the city
// builder) and kept in the file as the tracker reads it: a file is mapped into memory and its
// index, rows and models read where they lie, so a database of thousands of targets is ready at
// once and what the tracker never reads (the models of targets it never sees) costs no memory.
// The reference pictures are not kept: the models are what the tracker aligns against.
//
// Loading checks everything before it trusts anything: a foreign, truncated, corrupt or
// inconsistent file is an error that says what is wrong, never a crash; a file of version 1 is
// refused with the reason. Several files load as one database (regions of a country), each with
// its own index. Targets added in memory (Add) are indexed when the index is first asked for.
// Made by kqtarget, the city builder, the tests and the benchmarks; loaded by the vision tracker
// and owned by whoever loads it; moved, never copied.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Result.h"
#include "platform/vision/PictureLimits.h"
#include "platform/vision/detail/PlanarPose.h"
#include "platform/vision/detail/VocabularyTree.h"

namespace engine {

// What the refiner aligns of a target: up to kMaxPoints points of its picture (picture pixels,
// strongest first) and, per point and pyramid level, a kSampled x kSampled template of the
// picture around it (grey values, a one-pixel border around the kSide x kSide core) and whether
// it is usable there (inside the picture and textured).
struct TargetModelData {
  static constexpr int kRadius = 6;
  static constexpr int kSide = 2 * kRadius + 1;
  static constexpr int kSampled = kSide + 2;
  static constexpr int kLevels = 4;
  static constexpr int kMaxPoints = 64;
  static constexpr size_t kTemplateBytes = static_cast<size_t>(kSampled) * kSampled;

  std::vector<cv::Point2f> points;
  std::vector<uint8_t> valid;      // points x kLevels
  std::vector<uint8_t> templates;  // points x kLevels x kTemplateBytes
};

// The same, where it lies (a mapped file, or an entry in memory).
struct TargetModelView {
  int count = 0;
  const float* points = nullptr;  // x, y per point
  const uint8_t* valid = nullptr;
  const uint8_t* templates = nullptr;
  cv::Point2f Point(int i) const {
    return {points[2 * static_cast<size_t>(i)], points[2 * static_cast<size_t>(i) + 1]};
  }
  bool Valid(int point, int level) const {
    return valid[static_cast<size_t>(point) * TargetModelData::kLevels + static_cast<size_t>(level)] != 0;
  }
  const uint8_t* Template(int point, int level) const {
    return templates + (static_cast<size_t>(point) * TargetModelData::kLevels + static_cast<size_t>(level)) *
                           TargetModelData::kTemplateBytes;
  }
};

// One target as the builder makes it (and Entries gives it back).
struct TargetEntry {
  std::string name;  // the tracker name, as ImageTarget::trackerName holds it
  TargetGeometry geometry;
  std::vector<cv::KeyPoint> keypoints;  // in reference picture pixels (the file keeps where they lie)
  cv::Mat descriptors;                  // one row of kDescriptorBytes per keypoint, CV_8U
  TargetModelData model;
  cv::Mat picture;  // the builder's reference picture, 8-bit grey; not kept in the file
};

struct TargetInfo {
  std::string name;
  TargetGeometry geometry;
  size_t features = 0;
};

class TargetDatabase {
 public:
  static constexpr uint32_t kVersion = 2;
  static constexpr uint32_t kDescriptorOrb = 1;
  static constexpr int kDescriptorBytes = 32;
  static constexpr size_t kMaxNameBytes = 255;
  static constexpr uint32_t kMaxKeypoints = 100000;

  TargetDatabase();
  ~TargetDatabase();
  TargetDatabase(TargetDatabase&&) noexcept;
  TargetDatabase& operator=(TargetDatabase&&) noexcept;

  // Maps the file and checks it.
  static Result<TargetDatabase> Load(const std::string& path);
  // Several files as one database, in their order; a tracker name in two of them is an error.
  static Result<TargetDatabase> Load(const std::vector<std::string>& paths);
  // The files of a list separated by ':' (as a search path is written): "east.kqtdb:west.kqtdb".
  static std::vector<std::string> Paths(std::string_view list);
  // `source` names the bytes in error messages (a path, "fuzz input"); the bytes are copied.
  static Result<TargetDatabase> FromBytes(const uint8_t* data, size_t size, const std::string& source);
  // One file of every target (a database of several files is merged: one index over all).
  Result<Bytes> ToBytes() const;
  Status Save(const std::string& path) const;

  // Refuses an entry whose name is empty, too long or taken, or whose data is inconsistent.
  Status Add(TargetEntry entry);
  // Every target of `other`, after these (kqtarget merge); refused as a whole when a name is
  // taken.
  Status Add(const TargetDatabase& other);

  const std::vector<TargetInfo>& Targets() const { return targets_; }
  size_t Size() const { return targets_.size(); }
  // Index of the entry with that tracker name, or -1.
  int Find(std::string_view name) const;
  // A target as an entry (its features where the file keeps them, its model; no picture), and
  // all of them at once.
  TargetEntry Entry(size_t target) const;
  std::vector<TargetEntry> Entries() const;
  const TargetModelView& Model(size_t target) const { return models_[target]; }

  // The index: one per file loaded (and one over what was added), each over its own rows, whose
  // `target` counts from the part's first target. Made for what was added when first asked for.
  struct Part {
    size_t firstTarget = 0;
    size_t targets = 0;
    const FeatureRow* rows = nullptr;
    size_t rowCount = 0;
    const VocabularyTree* tree = nullptr;
  };
  std::vector<Part> Parts() const;

  // The bytes of what the tracker reads: the rows, the index, the models (mapped or not).
  size_t MemoryBytes() const;

  // The file's checksum: 64 bits over every byte before it, eight at a time.
  static uint64_t Checksum(const uint8_t* data, size_t size);

 private:
  struct Storage;
  Status AddParsed(const uint8_t* data, size_t size, std::shared_ptr<const void> keep, bool mapped,
                   const std::string& source);
  void IndexAdded() const;

  std::vector<TargetInfo> targets_;
  std::unordered_map<std::string, size_t> byName_;
  std::vector<TargetModelView> models_;
  // Loaded parts, then at most one of entries added in memory (indexed on demand).
  mutable std::vector<std::unique_ptr<Storage>> storage_;
  std::unique_ptr<std::mutex> indexing_;
};

}  // namespace engine
