// The naive feature-matching pipelines the tracker is compared with, as a textbook would write
// them: every frame on its own, every target searched in it. Features of the frame (ORB: 1,000,
// matched by Hamming distance, brute force; SIFT: OpenCV's defaults, matched through a k-d tree)
// against each target's (taken once from its reference picture, PICTURES/NAME.png: ORB 1,000,
// SIFT at most 3,000; the database keeps no pictures),
// Lowe's ratio test (0.75), a RANSAC homography (5 px), accepted with at least 12 inliers and a
// convex, unmirrored quadrilateral; every find is reported as Detected.
//
// No tracking, no verification against the picture: what the tracker's extra machinery buys
// shows against them. Made by trackeval per run over a database that outlives it.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <string>
#include <vector>

#include "PoseScore.h"
#include "platform/vision/detail/TargetDatabase.h"

namespace trackeval {

enum class BaselineKind { Orb, Sift };

class NaiveMatcher {
 public:
  // `pictures`: the folder of the targets' pictures (a target without one is never found).
  NaiveMatcher(const engine::TargetDatabase& db, BaselineKind kind, const std::string& pictures);
  ~NaiveMatcher();

  // One grey frame: a report per database target.
  void Process(const cv::Mat& grey, std::vector<TargetReport>& out);
  const char* Name() const { return kind_ == BaselineKind::Orb ? "orb" : "sift"; }

 private:
  struct Reference;
  const engine::TargetDatabase& db_;
  BaselineKind kind_;
  cv::Ptr<cv::Feature2D> frameFeatures_;
  std::vector<std::unique_ptr<Reference>> references_;
};

}  // namespace trackeval
