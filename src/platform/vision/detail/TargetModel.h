// What the tracker aligns of one target every frame: the points of its picture and the small
// template of the picture around each point at each of four resolutions (TargetModelData; the
// reference every frame is checked against, so tracking cannot drift). Points are strong
// corners spread over the picture, strongest first.
//
// Made when the target is built (MakeTargetModel, from its reference picture) and kept in the
// database file; a TargetModel reads it where the database keeps it, so a target's first
// detection costs nothing more than the next. Made and owned by the PlanarTracker, one per
// target, over a database that outlives it.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "platform/vision/detail/TargetDatabase.h"

namespace engine {

class TargetModel {
 public:
  static constexpr int kRadius = TargetModelData::kRadius;  // templates are 13 x 13
  static constexpr int kSide = TargetModelData::kSide;
  static constexpr int kSampled = TargetModelData::kSampled;  // sampled with a one-pixel border
  static constexpr int kLevels = TargetModelData::kLevels;
  static constexpr int kMaxPoints = TargetModelData::kMaxPoints;

  TargetModel(const TargetModelView& view, const TargetGeometry& geometry) : view_(view), geometry_(geometry) {}

  const TargetGeometry& Geometry() const { return geometry_; }
  int PointCount() const { return view_.count; }
  cv::Point2f Point(int i) const { return view_.Point(i); }
  // The points as an array of PointCount().
  const cv::Point2f* Points() const { return reinterpret_cast<const cv::Point2f*>(view_.points); }
  bool Valid(int point, int level) const { return view_.Valid(point, level); }
  // kSampled x kSampled grey values, row by row.
  const uint8_t* Template(int point, int level) const { return view_.Template(point, level); }

 private:
  TargetModelView view_;
  TargetGeometry geometry_;
};

// The model of a reference picture (8-bit grey): up to kMaxPoints strong corners, no two closer
// than a 24th of the picture's width, each with its templates where they lie inside the
// picture and are textured.
TargetModelData MakeTargetModel(const cv::Mat& picture);

}  // namespace engine
