// What the tracker needs of one target beyond its database entry: the reference picture at
// several resolutions and the points it follows, with a small template of the picture around
// each point at each resolution (the reference every frame is checked against, so tracking
// cannot drift). Points are strong corners spread over the picture.
//
// The templates are made on first use (a target's first detection), so a database of a thousand
// targets costs memory only for those seen. Made and owned by the PlanarTracker, one per target.
#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/vision/detail/TargetDatabase.h"

namespace engine {

class TargetModel {
 public:
  static constexpr int kRadius = 6;  // templates are 13 x 13
  static constexpr int kSide = 2 * kRadius + 1;
  static constexpr int kSampled = kSide + 2;  // sampled with a one-pixel border
  static constexpr int kLevels = 4;
  static constexpr int kMaxPoints = 64;

  struct Template {
    std::array<float, static_cast<size_t>(kSampled) * kSampled> values;  // grey values, border included
    bool valid = false;                                                  // inside the picture and textured
  };

  explicit TargetModel(const TargetEntry& entry);

  const TargetEntry& Entry() const { return *entry_; }
  const TargetGeometry& Geometry() const { return entry_->geometry; }
  // Makes the pyramid and the templates if not made yet.
  void Prepare();
  bool Prepared() const { return prepared_; }
  int PointCount() const { return static_cast<int>(points_.size()); }
  cv::Point2f Point(int i) const { return points_[static_cast<size_t>(i)]; }
  const std::vector<cv::Point2f>& Points() const { return points_; }
  const Template& At(int point, int level) const {
    return templates_[static_cast<size_t>(point) * kLevels + static_cast<size_t>(level)];
  }
  const cv::Mat& Level(int l) const { return pyramid_[static_cast<size_t>(l)]; }
  size_t MemoryBytes() const;

 private:
  const TargetEntry* entry_;
  bool prepared_ = false;
  std::vector<cv::Mat> pyramid_;
  std::vector<cv::Point2f> points_;
  std::vector<Template> templates_;
};

}  // namespace engine
