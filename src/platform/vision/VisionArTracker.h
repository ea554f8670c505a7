// The AR tracker that looks: it answers Observe() from the camera (the engine's CameraSource
// service) through the camera-image tracker (detail/PlanarTracker.h) over a target database, so
// the app's components stay as they are with the scripted tracker.
//
//   - At its started notice it checks the scene's image targets against the database (a target
//     without an entry is reported once and never seen), gives the main camera the picture's
//     intrinsics (so a target's plane lies on its print in the picture), and begins to see.
//   - One camera frame goes through the tracker in one way (TrackOne: the targets wanted now,
//     looked for while the object tracker runs, forgotten while it is off), inline or on a
//     worker, and what it sees is kept in one place (Sight), which Observe() answers from:
//   - Simulated clock: at the CameraFrame stage the newest camera frame whose own time has come
//     is read and tracked inline (the footage's time 0 is the tracker's start), so footage plays
//     at its real speed whatever the engine's frame step, and a run over the same footage gives
//     the same trace every time. An engine frame with no new camera frame changes nothing.
//   - Real-time clock: the source captures on its own thread and the tracking runs on a worker,
//     which publishes each frame's sight; the CameraFrame stage only takes the newest, never
//     waiting for either.
//   - Poses follow the scripted tracker's conventions (camera at the origin, y up, Euler angles
//     in [0, 360), units from the printed width); statuses are Detected, Tracked, Limited,
//     ExtendedTracked (a short hold after a loss, last pose kept), NoPose.
//   - While the object tracker is off the camera's picture stays as it was (as a phone's AR
//     camera stops its picture): footage waits where it is and goes on from there when tracking
//     comes back; a live camera's pictures are let go until then. Targets are found afresh.
//   - The end of footage (when its last frame's time is over): every target goes to NoPose.
//
// Made by the program (Create: the database is loaded here, a bad one is an error), owned by
// the engine (Provide<ArTracker>); it hooks the CameraFrame stage (after the started notice of
// the frame) when made and unhooks it when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ar/ArTracker.h"
#include "platform/base/Result.h"
#include "platform/base/Subscription.h"
#include "platform/vision/CameraSource.h"

namespace engine {

struct VisionSettings {
  std::string database;       // the target database file (kqtarget build)
  bool lshIndex = false;      // FLANN's LSH instead of the vocabulary tree
  double extendedHold = 0.5;  // seconds
  // OpenCV's worker threads (process-wide). One keeps runs repeatable and leaves the cores to
  // the rest of the program; the tracker's own budget is met on one.
  int threads = 1;
};

class VisionArTracker : public ArTracker {
 public:
  // Loads the database; when the engine has a camera already, starts building the tracker
  // for it as Prepare does.
  static Result<std::unique_ptr<VisionArTracker>> Create(Engine& engine, VisionSettings settings);
  ~VisionArTracker() override;

  // Starts building the tracker for the engine's camera (its index of the database's features
  // takes a while) on a worker now, so the camera's start does not wait for it. Nothing
  // without a camera, or when one is under way for it.
  void Prepare();

  // The camera frame the targets' poses come from (the background to draw); none before the
  // first one. Held while the object tracker is off.
  std::shared_ptr<const CameraFrame> ShownFrame() const;
  int64_t FramesTracked() const;
  size_t DatabaseSize() const;

 protected:
  bool Observe(const ImageTarget& target, int64_t frame, TargetObservation& out) override;

 private:
  struct Impl;
  VisionArTracker(Engine& engine, std::unique_ptr<Impl> impl);
  void OnFrameStart();
  void Begin(CameraSource& camera);
  void End();
  // The simulated clock's frame: the camera frame due now tracked inline.
  void StepSimulated(CameraSource& camera, bool active);
  // The real-time clock's frame: what the worker has seen taken over.
  void TakePublished(CameraSource& camera, bool active);
  std::optional<CameraFrame> TakeDueFrame(CameraSource& camera);

  std::unique_ptr<Impl> impl_;
  Subscription cameraFrame_;
};

}  // namespace engine
