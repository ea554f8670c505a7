// The ground truth of a generated sequence, written beside its frames as truth.json: per frame
// whether the scene is still, and per visible target its corners in pixels, its pose, how much
// of it shows and how much of the frame it covers. The evaluation tool reads it back.
//
// Plain data with a JSON reader and writer; made by the footage tool.
#pragma once

#include <string>
#include <vector>

#include "FootageRenderer.h"
#include "platform/base/CameraIntrinsics.h"
#include "platform/base/Result.h"

namespace footage {

struct FrameTruth {
  bool still = false;
  std::vector<TargetTruth> targets;
};

struct FootageTruth {
  std::string name;
  std::string what;
  engine::CameraIntrinsics intrinsics;
  double fps = 30;
  std::string video;   // file name of the MP4 beside truth.json, or ""
  std::string frames;  // printf pattern of the PNG frames beside truth.json (IsFramePattern), or ""
  std::vector<FrameTruth> truth;

  engine::Status Write(const std::string& path) const;
  // Refuses, with the reason, a truth that is none of a footage a camera could take: no
  // version or another, no frame rate above 0, no frames, a frames pattern that is not one
  // number, corners far outside the picture, shares outside 0..1, a camera that is none
  // (CameraIntrinsics::FromValue).
  static engine::Result<FootageTruth> Read(const std::string& path);
};

// A printf pattern of numbered pictures with one whole number and nothing else to fill in:
// "frame_%05d.png", "%d.png".
bool IsFramePattern(const std::string& pattern);

}  // namespace footage
