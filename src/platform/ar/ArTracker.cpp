/*
 * Runs the part of AR tracking that does not depend on how targets are recognised. Start only
 * records a request; the next start stage turns it into a running tracker and calls the started
 * callbacks. From then on each frame passes through two stages that share seen_: the first asks
 * Observe about the enabled targets, moves their objects and queues changed statuses, and the
 * second hands that queue to the targets. Initialize must come before Start.
 */
#include "platform/ar/ArTracker.h"

#include "platform/ar/ImageTarget.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace engine {

const char* ToString(TrackingStatus s) {
  switch (s) {
    case TrackingStatus::NoPose:
      return "NoPose";
    case TrackingStatus::Limited:
      return "Limited";
    case TrackingStatus::Detected:
      return "Detected";
    case TrackingStatus::Tracked:
      return "Tracked";
    case TrackingStatus::ExtendedTracked:
      return "ExtendedTracked";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "?";
}

bool ParseTrackingStatus(std::string_view text, TrackingStatus& out) {
  static constexpr struct {
    const char* shortName;
    TrackingStatus status;
  } kNames[] = {{"none", TrackingStatus::NoPose},
                {"limited", TrackingStatus::Limited},
                {"detected", TrackingStatus::Detected},
                {"tracked", TrackingStatus::Tracked},
                {"extended", TrackingStatus::ExtendedTracked}};
  for (const auto& n : kNames) {
    // The match is exact and case-sensitive: "extended" and "ExtendedTracked" both give
    // ExtendedTracked, while "Extended" fails and leaves out untouched.
    if (text == n.shortName || text == ToString(n.status)) {
      out = n.status;
      return true;
    }
  }
  return false;
}

const char* ToString(FocusMode m) {
  switch (m) {
    case FocusMode::Normal:
      return "Normal";
    case FocusMode::TriggerAuto:
      return "TriggerAuto";
    case FocusMode::ContinuousAuto:
      return "ContinuousAuto";
    case FocusMode::Infinity:
      return "Infinity";
    case FocusMode::Macro:
      return "Macro";
  }
  return "?";
}

bool ArTracker::ObjectTracker::Start() {
  // Tracking is active from construction, so a first Start without an earlier Stop emits no trace;
  // only real changes do.
  if (!active_) {
    active_ = true;
    engine_.GetTrace().Emit(kinds::kTrackerObjectTracker, {TraceField::Bool("active", true)});
  }
  return true;
}

void ArTracker::ObjectTracker::Stop() {
  if (!active_) return;
  active_ = false;
  engine_.GetTrace().Emit(kinds::kTrackerObjectTracker, {TraceField::Bool("active", false)});
}

bool ArTracker::CameraDevice::SetFocusMode(FocusMode mode) {
  // One bit per mode, set when the mode is refused. ContinuousAuto has the value 2, so its mask is
  // 1 << 2 = 4; with unsupported_ at 4 the request fails and mode_ stays. The trace records both
  // outcomes.
  const bool ok = (unsupported_ & (1u << static_cast<unsigned>(mode))) == 0;
  if (ok) mode_ = mode;
  engine_.GetTrace().Emit(kinds::kCameraFocus, {TraceField("mode", ToString(mode)), TraceField::Bool("ok", ok)});
  return ok;
}

// Affects later requests only: a mode already in use stays set when it is marked unsupported.
void ArTracker::CameraDevice::SetSupported(FocusMode mode, bool supported) {
  const uint32_t bit = 1u << static_cast<unsigned>(mode);
  unsupported_ = supported ? (unsupported_ & ~bit) : (unsupported_ | bit);
}

// The hooks capture this. Their subscriptions are the last members declared, so they are destroyed
// first, before the lists the hooks use.
ArTracker::ArTracker(Engine& engine)
    : engine_(engine),
      objectTracker_(engine),
      camera_(engine),
      startNotice_(engine.AddFrameHook(FrameStage::TrackerStart, [this] { DeliverStartNotice(); })),
      poses_(engine.AddFrameHook(FrameStage::TrackerPoses, [this] { ApplyObservations(); })),
      statuses_(engine.AddFrameHook(FrameStage::TrackerStatuses, [this] { DeliverStatuses(); })) {}

ArTracker::~ArTracker() = default;

Status ArTracker::Initialize() {
  if (initialized_) return Status::Ok();
  initialized_ = true;
  engine_.GetTrace().Emit(kinds::kTrackerInit, {});
  return Status::Ok();
}

Status ArTracker::Start() {
  if (!initialized_) {
    LogError("the AR tracker cannot start before it is initialised");
    engine_.GetTrace().Emit(kinds::kTrackerError, {TraceField("error", "not initialised")});
    return Error{"the AR tracker is not initialised"};
  }
  if (started_ || starting_) return Status::Ok();
  starting_ = true;
  return Status::Ok();
}

// Also cancels a start whose notice is still pending, in which case no callback runs.
void ArTracker::Stop() {
  if (!started_ && !starting_) return;
  started_ = starting_ = false;
  trackingFrame_ = 0;
  engine_.GetTrace().Emit(kinds::kTrackerStop, {});
}

ArTracker::CallbackId ArTracker::RegisterStartedCallback(std::function<void()> callback) {
  const CallbackId id = nextId_++;
  callbacks_.push_back({id, std::move(callback)});
  return id;
}

void ArTracker::UnregisterStartedCallback(CallbackId id) {
  for (auto& c : callbacks_) {
    // Cleared, not erased, because a callback may unregister while DeliverStartNotice walks the
    // list by index; the empty entries go at the end of a notice. An unknown id changes nothing.
    if (c.id == id) c.fn = nullptr;
  }
}

void ArTracker::DeliverStartNotice() {
  if (started_) {
    ++trackingFrame_;
    return;
  }
  if (!starting_) return;
  starting_ = false;
  // The state is switched before the callbacks run, so they see a started tracker in frame 1, and
  // one that calls Stop ends the loop below.
  started_ = true;
  trackingFrame_ = 1;
  engine_.GetTrace().Emit(kinds::kTrackerStart, {});
  // By index, with the size taken now: a callback may register further ones (they wait for
  // the next start) or unregister.
  const size_t n = callbacks_.size();
  for (size_t i = 0; i < n && started_; ++i) {
    if (callbacks_[i].fn) {
      auto fn = callbacks_[i].fn;  // the list may grow while it runs
      fn();
    }
  }
  std::erase_if(callbacks_, [](const Callback& c) { return !c.fn; });
}

void ArTracker::ApplyObservations() {
  seen_.clear();
  if (!started_ || !objectTracker_.IsActive()) return;
  for (ImageTarget* t : ImageTarget::Enabled()) {
    // The list of enabled targets is shared by all engines in the process, so those of another
    // engine are skipped.
    if (!t || &t->GetEngine() != &engine_) continue;
    TargetObservation seen;
    if (!Observe(*t, trackingFrame_, seen)) continue;
    // Without a pose the object stays where it was last seen, though the loss is still queued
    // below.
    if (seen.status != TrackingStatus::NoPose) {
      t->Object().SetPositionAndRotation(seen.position, Quaternion::Euler(seen.eulerAngles));
    }
    // Compared with the status already delivered, so a target that stays Tracked is moved every
    // frame but queued only once.
    if (seen.status != t->CurrentStatus()) seen_.push_back({Ref<ImageTarget>(t), seen.status});
  }
}

void ArTracker::DeliverStatuses() {
  // Tracking may have been stopped since the poses were taken; the queue is then dropped so that
  // no old status surfaces after a restart.
  if (!started_ || !objectTracker_.IsActive()) {
    seen_.clear();
    return;
  }
  // Through references: a status handler may disable or destroy targets.
  for (const Seen& s : seen_) {
    ImageTarget* t = s.target.Get();
    if (t && t->IsActiveAndEnabled()) t->SetStatus(s.status);
  }
  seen_.clear();
}

}  // namespace engine
