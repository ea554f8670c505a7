/*
 * Builds the inputs of the vision tests and wires them into a running engine. Pictures from the
 * build tree are rendered into frames, the reader hands these out one at a time as camera frames,
 * and the scene set-up gives that camera and a tracker to the engine. Database, picture library
 * and rendered sequences are function-local statics, so tests in one process share them. A test
 * sets up its scene first, steps the engine, and then reads the status trace.
 */
#include "VisionTestSupport.h"

#include <cstdlib>
#include <map>
#include <opencv2/imgproc.hpp>

#include "platform/Platform.h"
#include "platform/ar/ArCamera.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"

namespace vision_test {

// The environment variable wins over the path compiled in, so the same binary can run against
// another build tree.
std::string BinaryDir() {
  const char* dir = std::getenv("GUIDE_BINARY_DIR");
  return dir ? dir : GUIDE_BINARY_DIR_FALLBACK;
}

std::string DatabasePath() { return BinaryDir() + "/democity/targets.kqtdb"; }
std::string TargetsFolder() { return BinaryDir() + "/democity/targets"; }

const engine::TargetDatabase* DemoDatabase() {
  // The result of the one load is kept even when it failed, so each later call reports the failure
  // again without another try.
  static auto db = engine::TargetDatabase::Load(DatabasePath());
  if (!db) {
    ADD_FAILURE() << db.error() << " (build the demo city first)";
    return nullptr;
  }
  return &*db;
}

footage::PictureLibrary& Pictures() {
  static footage::PictureLibrary lib(TargetsFolder());
  return lib;
}

footage::Frame RenderFrame(const engine::CameraIntrinsics& k, const std::vector<Placed>& prints, uint64_t seed,
                           double noise) {
  // One seed picks both backdrop and noise, so a different seed changes more than the grain.
  std::vector<footage::PlacedPicture> pictures = footage::BackdropWall(Pictures().Backdrop(seed));
  for (const auto& print : prints) {
    auto picture = Pictures().Target(print.name);
    EXPECT_TRUE(picture.ok()) << picture.error();
    if (!picture) continue;
    footage::PlacedPicture p;
    p.name = print.name;
    p.picture = *picture;
    p.pose = print.pose;
    pictures.push_back(p);
  }
  footage::Effects fx;
  fx.noise = noise;
  fx.noiseSeed = seed;
  return footage::FootageRenderer(k).Render(pictures, {}, fx);
}

engine::TargetPose Facing(double distance, double pitch, double yaw, engine::Vector3 offset) {
  // The right-hand turn applies first: 270 about x stands the print up, then pitch and yaw tilt
  // it. With pitch 45 and yaw 0 the two add up to 315 about x.
  const engine::Quaternion q = engine::Quaternion::Euler(static_cast<float>(pitch), static_cast<float>(yaw), 0) *
                               engine::Quaternion::Euler(270, 0, 0);
  return {engine::Vector3(0, 0, static_cast<float>(distance)) + offset, q.EulerAngles()};
}

double MeanCornerError(const engine::Corners& a, const engine::Corners& b) {
  double e = 0;
  // Corners are compared index by index, so both quads must start at the same corner and run the
  // same way round.
  for (size_t i = 0; i < 4; ++i) e += cv::norm(a[i] - b[i]);
  return e / 4;
}

MemoryReader::MemoryReader(engine::CameraIntrinsics k, std::vector<cv::Mat> frames, double fps)
    : frames_(std::move(frames)), fps_(fps) {
  name_ = "memory";
  intrinsics_ = k;
  origin_ = "test";
}

engine::Result<engine::CameraFrame> MemoryReader::Read() {
  if (AtEnd()) return engine::Error{"camera memory: end of footage"};
  const cv::Mat& m = frames_[next_];
  engine::CameraFrame f;
  f.index = static_cast<int64_t>(next_);
  f.time = static_cast<double>(next_) / fps_;
  // Stepping on before the size check uses up a bad frame: after an error for frame 30 the next
  // read gives frame 31, at its own time 31/30 s.
  ++next_;
  if (m.cols != intrinsics_.width || m.rows != intrinsics_.height) {
    return engine::Error{"camera memory: frame " + std::to_string(f.index) + " is " + std::to_string(m.cols) + "x" +
                         std::to_string(m.rows) + ", the camera's pictures are " + std::to_string(intrinsics_.width) +
                         "x" + std::to_string(intrinsics_.height)};
  }
  f.width = m.cols;
  f.height = m.rows;
  // The copy below takes one flat run of 3 bytes a pixel, so a picture with gaps between its rows
  // is packed first.
  const cv::Mat c = m.isContinuous() ? m : m.clone();
  f.bgr = std::make_shared<const std::vector<uint8_t>>(c.data, c.data + c.total() * 3);
  return f;
}

const std::vector<cv::Mat>& SequenceFrames(const std::string& name, engine::CameraIntrinsics* intrinsics) {
  static std::map<std::string, std::pair<engine::CameraIntrinsics, std::vector<cv::Mat>>> cache;
  // Map entries stay put when other names are added, so references returned earlier remain valid.
  // An empty list means not rendered yet, and a failed sequence is tried again on the next call.
  auto& slot = cache[name];
  if (slot.second.empty()) {
    auto seq = footage::MakeSequence(name, Pictures());
    EXPECT_TRUE(seq.ok()) << seq.error();
    if (seq) {
      slot.first = seq->intrinsics;
      const footage::FootageRenderer renderer(seq->intrinsics, seq->supersample);
      for (int f = 0; f < seq->frames; ++f) {
        const footage::Shot shot = seq->shot(f);
        slot.second.push_back(renderer.Render(shot.pictures, shot.occluders, shot.effects).bgr);
      }
    }
  }
  if (intrinsics) *intrinsics = slot.first;
  return slot.second;
}

void VisionScene::SetUpScene(std::unique_ptr<engine::CameraSource> camera, const std::vector<std::string>& targets,
                             const std::string& database) {
  engine::VisionSettings settings;
  settings.database = database;
  auto made = engine::VisionArTracker::Create(E(), settings);
  ASSERT_TRUE(made.ok()) << made.error();
  // The plain pointer is taken before the move below empties the result.
  tracker = made->get();
  E().Provide<engine::ArTracker>(std::move(*made));
  E().Provide<engine::CameraSource>(std::move(camera));
  engine::SceneObject* cam = E().CreateObject("ARCamera");
  cam->SetTag("MainCamera");
  cam->AddComponent<engine::Camera>()->fieldOfView = 60;
  engine::SceneObject* holder = E().CreateObject("ImageTarget");
  for (const auto& name : targets) {
    auto* t = E().CreateObject(name, holder)->AddComponent<engine::ImageTarget>();
    t->trackerName = name;
    // Targets follow the order of the names and add to what is there, so a second set-up in one
    // test must clear the list first.
    imageTargets.push_back(t);
  }
  ASSERT_TRUE(tracker->Initialize().ok());
  ASSERT_TRUE(tracker->Start().ok());
}

std::vector<std::string> VisionScene::Statuses(const std::string& target) const {
  std::vector<std::string> out;
  for (const engine::TraceEvent* e : engine_->GetTrace().OfKind(engine::kinds::kTrackerStatus)) {
    if (e->Get("target") == target) out.push_back(std::to_string(e->frame) + ":" + e->Get("status"));
  }
  return out;
}

}  // namespace vision_test
