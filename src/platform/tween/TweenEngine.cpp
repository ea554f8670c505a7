/*
 * Animates scene objects over time. Each tween takes a pooled slot that holds a reference to its
 * object, its start and end values or path, and its timing. MoveLocal, RotateLocal and MovePath
 * fill a slot and return a handle made of its index and generation. A hook on the Tweens frame
 * stage then calls Advance, which turns engine time into a progress value and has Apply write the
 * pose. Tweens that complete, are killed or lose their object go through End, which traces the
 * reason and frees the slot.
 */
#include "platform/tween/TweenEngine.h"

#include <cmath>
#include <string>

#include "platform/base/Log.h"
#include "platform/base/Trace.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace engine {

TweenEngine::TweenEngine(Engine& engine)
    : engine_(engine), frame_(engine.AddFrameHook(FrameStage::Tweens, [this] { Advance(engine_.TimeMicros()); })) {}

namespace {
int64_t ToMicros(float seconds) {
  if (!(seconds > 0)) return 0;  // negative and NaN durations end at once
  // A positive duration under half a microsecond rounds to 0 and completes like a zero one.
  return std::llround(static_cast<double>(seconds) * 1e6);
}
}  // namespace

std::string_view TweenEngine::KindName(Kind kind) {
  switch (kind) {
    case Kind::LocalPosition:
      return "localPosition";
    case Kind::LocalRotation:
      return "localRotation";
    case Kind::Path:
      return "path";
  }
  return "";
}

TweenEngine::Slot& TweenEngine::NewSlot(SceneObject& object, Kind kind, float duration, const TweenOptions& options,
                                        uint32_t& index) {
  index = slots_.Acquire();
  Slot& s = slots_[index];
  s.target = ObjectRef(&object);
  s.kind = kind;
  s.options = options;
  // A count of 0 would fail the loops > 0 test in Advance and repeat without end, as a negative
  // count does.
  if (s.options.loops == 0) s.options.loops = 1;
  s.startMicros = engine_.TimeMicros();
  s.durationMicros = ToMicros(duration);
  return s;
}

TweenHandle TweenEngine::Started(uint32_t index) {
  const Slot& s = slots_[index];
  engine_.GetTrace().Emit(
      kinds::kTweenStart,
      {TraceField("object", s.target ? s.target->Path() : std::string()),
       TraceField("tween", std::string(KindName(s.kind))),
       TraceField::Number("duration", static_cast<double>(s.durationMicros) / 1e6),
       TraceField("ease", std::string(EaseName(s.options.ease))), TraceField::Number("loops", s.options.loops)});
  return {index, slots_.Generation(index)};
}

TweenHandle TweenEngine::MoveLocal(SceneObject& object, Vector3 to, float duration, TweenOptions options) {
  uint32_t index;
  Slot& s = NewSlot(object, Kind::LocalPosition, duration, options, index);
  s.fromPosition = object.LocalPosition();
  s.toPosition = to;
  return Started(index);
}

TweenHandle TweenEngine::RotateLocal(SceneObject& object, Quaternion to, float duration, TweenOptions options) {
  uint32_t index;
  Slot& s = NewSlot(object, Kind::LocalRotation, duration, options, index);
  s.fromRotation = object.LocalRotation();
  s.toRotation = to.Normalized();
  return Started(index);
}

TweenHandle TweenEngine::MovePath(SceneObject& object, std::span<const Vector3> points, float duration,
                                  TweenOptions options) {
  if (points.empty()) {
    LogError("tween of " + object.Path() + ": a path needs at least one point");
    return {};
  }
  uint32_t index;
  Slot& s = NewSlot(object, Kind::Path, duration, options, index);
  s.path.Build(points);
  // A path need not begin where the object stands, so the object is put at its start now; the
  // other kinds start from the current local pose.
  Apply(s, object, 0.0f, false, true);
  return Started(index);
}

bool TweenEngine::IsRunning(TweenHandle handle) const { return handle && slots_.Holds(handle.slot, handle.generation); }

void TweenEngine::Kill(TweenHandle handle) {
  // A stale handle does nothing here, even if its slot now holds another tween. The object stays
  // at the pose it had reached.
  if (IsRunning(handle)) End(handle.slot, "killed");
}

void TweenEngine::End(uint32_t index, std::string_view reason) {
  Slot& s = slots_[index];
  const SceneObject* o = s.target.Get();
  engine_.GetTrace().Emit(kinds::kTweenEnd, {TraceField("object", o ? o->Path() : std::string()),
                                             TraceField("tween", std::string(KindName(s.kind))),
                                             TraceField("reason", std::string(reason))});
  s.target.Reset();
  slots_.Release(index);
}

// The end flags bypass interpolation, so the exact stored values are written without rounding
// error; atEnd wins over atStart. Path positions are world space, the other two kinds local.
void TweenEngine::Apply(Slot& s, SceneObject& object, float p, bool atEnd, bool atStart) {
  switch (s.kind) {
    case Kind::LocalPosition:
      object.SetLocalPosition(atEnd ? s.toPosition : atStart ? s.fromPosition : Lerp(s.fromPosition, s.toPosition, p));
      break;
    case Kind::LocalRotation:
      object.SetLocalRotation(atEnd     ? s.toRotation
                              : atStart ? s.fromRotation
                                        : Quaternion::Slerp(s.fromRotation, s.toRotation, p));
      break;
    case Kind::Path: {
      const float f = atEnd ? 1.0f : atStart ? 0.0f : p;
      if (!s.options.faceAlongPath) {
        object.SetPosition(s.path.PositionAt(f));
        break;
      }
      Vector3 position, tangent;
      s.path.Sample(f, position, tangent);
      object.SetPosition(position);
      // A tangent this short gives no usable direction, so the object keeps its rotation.
      if (tangent.SqrMagnitude() > 1e-12f) object.SetRotation(Quaternion::LookRotation(tangent));
      break;
    }
  }
}

void TweenEngine::Advance(int64_t nowMicros) {
  // Free-list slots make indices stable; the loop allocates nothing unless a tween ends.
  for (uint32_t i = 0; i < slots_.Size(); ++i) {
    if (!slots_.IsUsed(i)) continue;
    Slot& s = slots_[i];
    SceneObject* object = s.target.Get();
    if (!object) {
      End(i, "gone");
      continue;
    }
    const int64_t elapsed = nowMicros > s.startMicros ? nowMicros - s.startMicros : 0;
    const int64_t d = s.durationMicros;
    const int loops = s.options.loops;
    // Testing d == 0 first also ends endless tweens of no length and keeps the division below from
    // dividing by zero.
    if (d == 0 || (loops > 0 && elapsed >= d * loops)) {
      // An even number of yoyo legs finishes where it began: 2 loops end at the start value, 3 at
      // the end value.
      const bool backAtStart = s.options.loopType == LoopType::Yoyo && loops > 0 && loops % 2 == 0;
      Apply(s, *object, backAtStart ? 0.0f : 1.0f, !backAtStart, backAtStart);
      End(i, "complete");
      continue;
    }
    const int64_t loop = elapsed / d;
    float t = static_cast<float>(static_cast<double>(elapsed % d) / static_cast<double>(d));
    // With d = 500000 and elapsed = 700000, loop is 1 and t is 0.4, mirrored to 0.6. Easing comes
    // after the mirroring, so the way back retraces the same curve.
    if (s.options.loopType == LoopType::Yoyo && loop % 2 == 1) t = 1.0f - t;
    Apply(s, *object, EaseValue(s.options.ease, t), false, false);
  }
}

}  // namespace engine
