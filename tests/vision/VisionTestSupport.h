// Shared pieces of the vision tests: the demo city's target database and pictures (build
// products of the build tree), frames rendered in memory with their ground truth, a camera
// reader over such frames, and an engine with image targets and the vision tracker.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FootageRenderer.h"
#include "Sequences.h"
#include "platform/ar/ImageTarget.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/VisionArTracker.h"
#include "platform/vision/detail/TargetDatabase.h"
#include "support/TestSupport.h"

namespace vision_test {

std::string BinaryDir();
std::string DatabasePath();   // the demo city's 43 targets
std::string TargetsFolder();  // their pictures
// Loaded once for the binary; fails the calling test when the build has not made it.
const engine::TargetDatabase* DemoDatabase();
footage::PictureLibrary& Pictures();

struct Placed {
  std::string name;
  engine::TargetPose pose;
};
// A frame of the prints at their poses over a clutter backdrop, with a little sensor noise.
footage::Frame RenderFrame(const engine::CameraIntrinsics& k, const std::vector<Placed>& prints, uint64_t seed = 1,
                           double noise = 1.5);
// A print standing upright `distance` ahead, turned by `pitch` and `yaw` degrees.
engine::TargetPose Facing(double distance, double pitch = 0, double yaw = 0, engine::Vector3 offset = {});

double MeanCornerError(const engine::Corners& a, const engine::Corners& b);

// A camera over frames made in memory (or rendered from a sequence), read in order.
class MemoryReader : public engine::CameraReader {
 public:
  MemoryReader(engine::CameraIntrinsics k, std::vector<cv::Mat> frames, double fps = 30);
  engine::Result<engine::CameraFrame> Read() override;
  bool AtEnd() const override { return next_ >= frames_.size(); }
  bool IsLive() const override { return false; }
  double FrameRate() const override { return fps_; }
  const char* Kind() const override { return "memory"; }

 private:
  std::vector<cv::Mat> frames_;
  size_t next_ = 0;
  double fps_;
};

// The frames of a generated sequence (rendered once per binary and name).
const std::vector<cv::Mat>& SequenceFrames(const std::string& name, engine::CameraIntrinsics* intrinsics = nullptr);

// An engine with the vision tracker over `camera`, a main camera, and one image target per
// tracker name; the tracker is started (tracking frame 1 is the first Step).
class VisionScene : public testing_support::EngineTest {
 protected:
  void SetUpScene(std::unique_ptr<engine::CameraSource> camera, const std::vector<std::string>& targets,
                  const std::string& database = DatabasePath());
  // The "tracker.status" events of the trace for one target, as "frame:status".
  std::vector<std::string> Statuses(const std::string& target) const;

  engine::VisionArTracker* tracker = nullptr;
  std::vector<engine::ImageTarget*> imageTargets;
};

}  // namespace vision_test
