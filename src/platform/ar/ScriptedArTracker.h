// The headless AR tracker: sees the targets that a script says, where it says, trembling as
// much as it says. Deterministic: the same script and seed give the same poses in every run.
//
//   tracker.Script(TrackingScriptStep("qingxiushan", 10).WithPose({0, 0, 500}).WithTremble(2));
//
// A step holds for its target from its tracking frame (1 = the frame of the started notice)
// until the next step of the same target. Within a step the target moves by `velocity` and
// turns by `angularVelocity` each frame, and every reported position lies within `tremble`
// units of the scripted one (every Euler angle within `trembleDegrees`); the tremble of a frame
// is a pseudo-random function of the seed, the target and the frame alone. Targets that the
// script never names stay at no pose. Made by the program or the test, owned by the engine.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ar/ArTracker.h"
#include "platform/base/Value.h"

namespace engine {

struct TrackingScriptStep {
  TrackingScriptStep() = default;
  TrackingScriptStep(std::string target_, int64_t fromFrame_, TrackingStatus status_ = TrackingStatus::Tracked)
      : target(std::move(target_)), fromFrame(fromFrame_), status(status_) {}
  TrackingScriptStep& WithPose(Vector3 p, Vector3 euler = {}) {
    position = p;
    eulerAngles = euler;
    return *this;
  }
  TrackingScriptStep& WithVelocity(Vector3 perFrame, Vector3 degreesPerFrame = {}) {
    velocity = perFrame;
    angularVelocity = degreesPerFrame;
    return *this;
  }
  TrackingScriptStep& WithTremble(float units, float degrees = 0) {
    tremble = units;
    trembleDegrees = degrees;
    return *this;
  }

  std::string target;  // tracker name
  int64_t fromFrame = 1;
  TrackingStatus status = TrackingStatus::Tracked;
  Vector3 position;
  Vector3 eulerAngles;
  Vector3 velocity;         // units per frame
  Vector3 angularVelocity;  // degrees per frame
  float tremble = 0;
  float trembleDegrees = 0;
};

class ScriptedArTracker : public ArTracker {
 public:
  explicit ScriptedArTracker(Engine& engine, uint64_t seed = 1) : ArTracker(engine), seed_(seed) {}

  void Script(TrackingScriptStep step);
  // A step that holds from the next tracking frame on ("from now on the tracker sees ...").
  void ScriptFromNextFrame(TrackingScriptStep step);
  // Reads steps from an authored array of {"target", "from", "status", "position", "euler",
  // "velocity", "angularVelocity", "tremble", "trembleDegrees"} (status names as
  // ParseTrackingStatus reads them); on an error nothing is added.
  Status ScriptFromValue(const Value& steps);
  void ClearScript() {
    script_.clear();
    tracksStamp_ = NewStamp();
  }

  // The observation the script gives for a target in a frame (what Observe reports).
  bool Sample(const std::string& trackerName, int64_t frame, TargetObservation& out) const;

 protected:
  bool Observe(const ImageTarget& target, int64_t frame, TargetObservation& out) override;

 private:
  struct Track {
    uint64_t nameHash = 0;
    std::vector<TrackingScriptStep> steps;  // by fromFrame
  };
  bool SampleTrack(const Track& track, int64_t frame, TargetObservation& out) const;
  // The target's track (nullptr: the script does not name it), looked up by name once and
  // then read from the target's note while the name and the set of tracks stay the same.
  const Track* TrackOf(const ImageTarget& target);

  uint64_t seed_;
  std::unordered_map<std::string, Track> script_;  // nodes: a Track stays where it is
  // Stamps are unique over every tracker of the process, so that a note written by a tracker
  // that is gone can never pass for one of a tracker made later at the same address.
  static uint64_t NewStamp();
  uint64_t tracksStamp_ = NewStamp();  // a new one when a track is added or all go
};

}  // namespace engine
