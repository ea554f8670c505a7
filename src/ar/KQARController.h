// Wires every image target of the AR scene once the AR tracker has started: a tracking handler
// on each target, linked by the scene naming convention to the target's plane (key +
// kPlaneSuffix), title ("Title"), name label ("Canvas/ScenicImage/" + key) and the models holder
// ("ParentOfModels", made at the root when missing). A plane the scene gives no picture of its
// own gets the plane sprite ("ui_plane") over its collider's top face, so that every target's
// tap area is drawn over its print.
//
// A plain class with one instance for the whole run (Instance() makes it on first use). Init
// registers the tracker-started callback, once more on every call; the wiring skips a target
// that carries its handler already, so each target is wired once per scene load however often
// the scene started. Not a component.
#pragma once

#include <functional>

namespace guide {

// The name of a target's plane (its tap area) is the target's key and this.
inline constexpr const char* kPlaneSuffix = "_plane";

class KQARController {
 public:
  static KQARController& Instance();

  void Init();
  // What the tracker calls when it has started (main thread, between frames).
  void OnTrackerStarted();

 private:
  KQARController();
  std::function<void()> callback_;
};

}  // namespace guide
