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
  std::string frames;  // printf pattern of the PNG frames beside truth.json, or ""
  std::vector<FrameTruth> truth;

  engine::Status Write(const std::string& path) const;
  static engine::Result<FootageTruth> Read(const std::string& path);
};

}  // namespace footage
