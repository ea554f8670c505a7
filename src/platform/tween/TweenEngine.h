// The tween engine: moves and turns scene objects from where they are to a target over a
// duration on the engine's clock.
//
// Three kinds of tween: an object's local position to a target vector, its local rotation to a
// target rotation (along the shorter arc), and its world position along a smooth path through
// given points (SplinePath), optionally turning the object to face along the path. Each has an
// ease (Ease.h) and a number of loops (1: play once; -1: for ever), restarting or going back
// and forth. A tween starts the moment it is made: it takes the object's current value as its
// start then.
//
// Where in the frame: the tween engine advances every tween at the engine's Tweens stage, which
// runs after the components' Update and before the timed tasks whose wait has ended. Progress is the
// engine time since the tween was made, so on the simulated clock a tween of d seconds made at
// time t reaches its end value exactly in the frame whose time is t + d (and ends there, its
// handle reading as not running from then on). A tween made during Update is applied in the
// same frame's stage (at its start value); one made in a timed task or later is first applied
// in the next frame.
//
// A tween whose object is destroyed ends quietly. Kill stops a tween where it is; killing a
// tween that has ended, or an empty handle, does nothing. Handles are generation-checked ids: a
// handle of an ended tween never reaches a later tween in the same slot. Starting and ending a
// tween are trace events ("tween.start", "tween.end" with the reason "complete", "killed" or
// "gone"); advancing allocates nothing, so running tweens cost no heap allocation per frame.
//
// The platform's assembly makes one at start-up (Engine::Get<TweenEngine>()); it lives as long
// as the engine (or until another is provided), and advances its tweens while it lives.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/Ease.h"
#include "platform/base/Quaternion.h"
#include "platform/base/Ref.h"
#include "platform/base/SlotPool.h"
#include "platform/base/SplinePath.h"
#include "platform/base/Subscription.h"
#include "platform/base/Vector.h"
#include "platform/scene/Service.h"

namespace engine {

enum class LoopType : uint8_t {
  Restart,  // every loop runs from the start value to the end value
  Yoyo,     // odd loops run forwards, even loops backwards
};

struct TweenOptions {
  Ease ease = Ease::Linear;
  int loops = 1;  // -1: for ever
  LoopType loopType = LoopType::Restart;
  // Path tweens only: turn the object so that its forward axis points along the path.
  bool faceAlongPath = false;
};

struct TweenHandle {
  uint32_t slot = 0;
  uint32_t generation = 0;  // 0: no tween
  explicit operator bool() const { return generation != 0; }
};

class TweenEngine : public Service {
 public:
  explicit TweenEngine(Engine& engine);
  TweenEngine(const TweenEngine&) = delete;
  TweenEngine& operator=(const TweenEngine&) = delete;

  // Local position to `to` over `duration` seconds.
  TweenHandle MoveLocal(SceneObject& object, Vector3 to, float duration, TweenOptions options = {});
  // Local rotation to `to` over `duration` seconds, along the shorter arc.
  TweenHandle RotateLocal(SceneObject& object, Quaternion to, float duration, TweenOptions options = {});
  // World position along the curve through `points` (absolute, world space) over `duration`
  // seconds. The object is placed on the first point at once. No points: nothing is made (an
  // empty handle, and an error in the log).
  TweenHandle MovePath(SceneObject& object, std::span<const Vector3> points, float duration, TweenOptions options = {});

  void Kill(TweenHandle handle);
  bool IsRunning(TweenHandle handle) const;
  size_t RunningCount() const { return slots_.UsedCount(); }

  // Applies every running tween at engine time `nowMicros` and ends those that are complete.
  // Called at the engine's Tweens stage; benchmarks call it directly.
  void Advance(int64_t nowMicros);

 private:
  enum class Kind : uint8_t { LocalPosition, LocalRotation, Path };
  struct Slot {
    ObjectRef target;
    Kind kind = Kind::LocalPosition;
    TweenOptions options;
    int64_t startMicros = 0;
    int64_t durationMicros = 0;
    Vector3 fromPosition;
    Vector3 toPosition;
    Quaternion fromRotation;
    Quaternion toRotation;
    SplinePath path;
  };

  Slot& NewSlot(SceneObject& object, Kind kind, float duration, const TweenOptions& options, uint32_t& index);
  TweenHandle Started(uint32_t index);
  // Applies progress p in [0, 1] of the value (p == 1 and p == 0 give the end values exactly).
  static void Apply(Slot& s, SceneObject& object, float p, bool atEnd, bool atStart);
  void End(uint32_t index, std::string_view reason);
  static std::string_view KindName(Kind kind);

  Engine& engine_;
  SlotPool<Slot> slots_;
  Subscription frame_;
};

}  // namespace engine
