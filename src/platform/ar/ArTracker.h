// The AR tracker: finds printed image targets in the camera picture and reports, for each, a
// tracking status and a world pose; plus its object tracker (tracking on or off) and the
// camera device (focus mode).
//
// The tracker is a service (Engine::Provide<ArTracker>). What is common to every tracker lives
// here: initialisation, start and stop, the started callbacks, the object tracker, the focus
// mode, and the delivery of what the tracker sees to the ImageTarget components of the scene
// (ImageTarget.h). A concrete tracker only answers Observe(): what it sees of one target in the
// current tracking frame. The headless ScriptedArTracker answers from a script; a camera-image
// tracker would answer from the camera picture, and the app's components stay the same.
//
// Delivery within the engine's frame (see Engine.h's stages):
//   - the started notice reaches the callbacks at the TrackerStart stage of the frame after
//     Start(); components that a callback adds start in the same frame, right after it (the
//     pending starts), so they have registered their status handlers before anything else;
//   - poses are applied at the TrackerPoses stage (before physics) of every frame from that one
//     on, after those starts: Observe is asked once per target, and the target's object takes
//     the observed world pose, so every per-frame call of the frame sees where the target is;
//   - status changes are reported to the target's handlers at the TrackerStatuses stage of the
//     same frame: after every component's per-frame call (Update), before the timed tasks. So
//     the per-frame steps of a frame in which a target is found or lost still ran with its old
//     status; those that follow a find (a label that follows its plane, a jitter filter that
//     measures from where the target was found, a scan tip that hides with a target in view)
//     act from the next frame on. A target that has been disabled, or an object tracker that
//     has been stopped, since the poses were taken gets no status change.
// The frame of the started notice is tracking frame 1.
//
// Made by the program or the test, owned by the engine; it hooks its three stages of the frame
// (TrackerStart, TrackerPoses, TrackerStatuses) when made and unhooks them when it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Ref.h"
#include "platform/base/Result.h"
#include "platform/base/Subscription.h"
#include "platform/base/Vector.h"
#include "platform/scene/Service.h"

namespace engine {

class ImageTarget;

enum class TrackingStatus : uint8_t { NoPose, Limited, Detected, Tracked, ExtendedTracked };

// Detected, tracked and extended-tracked are found; no pose and limited are lost.
constexpr bool IsFoundStatus(TrackingStatus s) {
  return s == TrackingStatus::Detected || s == TrackingStatus::Tracked || s == TrackingStatus::ExtendedTracked;
}
const char* ToString(TrackingStatus s);
// Reads "NoPose", "Limited", "Detected", "Tracked", "ExtendedTracked", and the short forms
// "none", "limited", "detected", "tracked", "extended".
bool ParseTrackingStatus(std::string_view text, TrackingStatus& out);

enum class FocusMode : uint8_t { Normal, TriggerAuto, ContinuousAuto, Infinity, Macro };
const char* ToString(FocusMode m);

// What the tracker sees of one target in one frame.
struct TargetObservation {
  TrackingStatus status = TrackingStatus::NoPose;
  Vector3 position;     // world position, used unless the status is no pose
  Vector3 eulerAngles;  // world Euler angles in degrees
};

class ArTracker : public Service {
 public:
  using CallbackId = uint64_t;

  // Switches the tracking of targets on and off; while it is off no pose and no status reaches
  // the targets (they keep the last ones).
  class ObjectTracker {
   public:
    explicit ObjectTracker(Engine& engine) : engine_(engine) {}
    bool Start();
    void Stop();
    bool IsActive() const { return active_; }

   private:
    Engine& engine_;
    bool active_ = true;
  };

  class CameraDevice {
   public:
    explicit CameraDevice(Engine& engine) : engine_(engine) {}
    // False (and the mode unchanged) when the device does not offer the mode.
    bool SetFocusMode(FocusMode mode);
    FocusMode GetFocusMode() const { return mode_; }
    // The modes this device offers (all of them by default).
    void SetSupported(FocusMode mode, bool supported);

   private:
    Engine& engine_;
    FocusMode mode_ = FocusMode::Normal;
    uint32_t unsupported_ = 0;
  };

  explicit ArTracker(Engine& engine);
  ~ArTracker() override;

  // Once per process on a phone; later calls do nothing.
  Status Initialize();
  bool IsInitialized() const { return initialized_; }
  // Starts the camera and the tracking; fails before Initialize. The started notice follows at
  // the start of the next frame.
  Status Start();
  // Stops the camera and the tracking; targets keep their last status.
  void Stop();
  bool IsStarted() const { return started_; }
  // Frames since the started notice; the notice's frame is 1. 0 while not started.
  int64_t TrackingFrame() const { return trackingFrame_; }

  // Called at every started notice, in the order of registration; a callback registered twice
  // is called twice. One registered after the notice waits for the next start.
  CallbackId RegisterStartedCallback(std::function<void()> callback);
  void UnregisterStartedCallback(CallbackId id);

  // The object tracker, once the tracker is initialised; nullptr before.
  ObjectTracker* GetObjectTracker() { return initialized_ ? &objectTracker_ : nullptr; }
  CameraDevice& GetCameraDevice() { return camera_; }

 protected:
  // What the tracker sees of `target` in tracking frame `frame`; false when it sees nothing
  // new (the target keeps its status and pose).
  virtual bool Observe(const ImageTarget& target, int64_t frame, TargetObservation& out) = 0;

  Engine& GetEngine() const { return engine_; }

 private:
  struct Callback {
    CallbackId id;
    std::function<void()> fn;
  };
  void DeliverStartNotice();
  void ApplyObservations();
  void DeliverStatuses();

  Engine& engine_;
  ObjectTracker objectTracker_;
  CameraDevice camera_;
  std::vector<Callback> callbacks_;
  // The statuses seen at the TrackerPoses stage, reported at the TrackerStatuses stage.
  struct Seen {
    Ref<ImageTarget> target;
    TrackingStatus status;
  };
  std::vector<Seen> seen_;
  CallbackId nextId_ = 1;
  bool initialized_ = false;
  bool starting_ = false;
  bool started_ = false;
  int64_t trackingFrame_ = 0;
  Subscription startNotice_;
  Subscription poses_;
  Subscription statuses_;
};

}  // namespace engine
