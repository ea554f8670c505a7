// Finds targets in a camera frame without knowing where they are: ORB features of the frame are
// matched through the database's index over every target's descriptors (one per file loaded;
// or FLANN's LSH tables made over the same rows), each match votes for its target, and the
// targets with enough votes are verified geometrically (a RANSAC homography from their matches,
// with an inlier threshold and a sane shape). The candidates it returns still need the
// TemplateRefiner's check against the reference before they count.
//
// The cost per frame is the frame's features plus a few index lookups each: it grows with the
// logarithm of the database, not its size. Made by the PlanarTracker (or a benchmark) over a
// database that outlives it.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

#include "platform/vision/detail/DescriptorIndex.h"
#include "platform/vision/detail/TargetDatabase.h"

namespace engine {

struct DetectorOptions {
  IndexKind index = IndexKind::VocabularyTree;
  int features = 1000;   // ORB features of a 640x480 frame; in proportion for other sizes
  int levels = 3;        // frame-side scales (the reference side has its own)
  int maxSide = 1280;    // larger frames are detected at this size
  int maxDistance = 64;  // Hamming distance of a match, of 256 bits
  double ratio = 0.8;    // a match must be this much nearer than any other target's descriptor
  int minVotes = 10;
  int maxCandidates = 8;  // verified per frame, best voted first
  double ransacPixels = 5;
  int minInliers = 12;
  double minArea = 0.004;  // share of the frame a candidate must cover
};

struct DetectionCandidate {
  int target = -1;
  cv::Matx33d homography;  // picture pixels to frame pixels
  int votes = 0;
  int inliers = 0;
};

class TargetDetector {
 public:
  TargetDetector(const TargetDatabase& db, DetectorOptions options = {});
  ~TargetDetector();

  // Candidates in `grey`, best first. Targets with skip[t] != 0 are not considered (already
  // tracked, or not wanted); `mask` (empty, or 8-bit of the frame's size) is zero where no
  // feature is taken.
  void Detect(const cv::Mat& grey, const std::vector<uint8_t>& skip, const cv::Mat& mask,
              std::vector<DetectionCandidate>& out);

  const DetectorOptions& Options() const { return options_; }
  size_t IndexedDescriptors() const;
  // What the detector holds beside the database (its LSH tables, when those are used).
  size_t MemoryBytes() const;
  // Features taken in the last frame (for measurements).
  int LastFeatures() const { return lastFeatures_; }

 private:
  struct Nearest {
    int distance = 257;
    int other = 257;  // nearest of another target
    int target = -1;
    const FeatureRow* row = nullptr;
  };
  const TargetDatabase& db_;
  DetectorOptions options_;
  std::vector<TargetDatabase::Part> parts_;
  std::vector<std::unique_ptr<DescriptorIndex>> lsh_;  // per part, when that kind is asked for
  cv::Ptr<cv::ORB> orb_;
  // Scratch reused every frame.
  cv::Mat small_, smallMask_, desc_;
  std::vector<cv::KeyPoint> kps_;
  std::vector<DescriptorMatch> matches_;
  std::vector<Nearest> nearest_;
  std::vector<int> votes_;
  int lastFeatures_ = 0;
};

}  // namespace engine
