/*
 * Turns each frame's touches, or mouse button 0 when there are none, into gesture reports.
 * Recognise drives it: contacts are gathered, then matched by id to tracks that carry a press from
 * frame to frame, and the drag, pinch and release steps read those tracks. Lifted tracks stay
 * until the frame's reports are out, because the release gestures and finger-up still need their
 * data. Listener entries are emptied at first and erased only at the end, so indices hold while
 * callbacks run.
 */
#include "platform/input/GestureRecognizer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/base/Trace.h"
#include "platform/input/Input.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Component.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace engine {

GestureRecognizer::GestureRecognizer(Engine& engine)
    : engine_(engine), frame_(engine.AddFrameHook(FrameStage::Gestures, [this] { Recognise(); })) {}

namespace {
float Gap(Vector2 a, Vector2 b) { return (a - b).Magnitude(); }

std::string SelectionName(const ObjectRef& r) { return r ? r->Path() : std::string(); }
}  // namespace

// A second call for the same owner changes nothing, even with another listener. An owner that
// stopped listening can register again at once, since its old entry no longer refers to it.
void GestureRecognizer::Listen(Component& owner, GestureListener& listener) {
  for (const auto& l : listeners_) {
    if (l.owner.Get() == &owner) return;
  }
  listeners_.push_back({Ref<Component>(&owner), &listener});
}

void GestureRecognizer::StopListening(const Component& owner) {
  for (auto& l : listeners_) {
    if (l.owner.Get() == &owner) {
      // Erasing here could shift the entries under a Deliver loop that is running, so the entry is
      // only emptied and Recognise removes it later.
      l.owner.Reset();
      listenersDirty_ = true;
    }
  }
}

// Counts live owners, not entries, since emptied ones stay in the vector until a frame's
// recognition ends.
size_t GestureRecognizer::ListenerCount() const {
  return static_cast<size_t>(
      std::count_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return bool(l.owner); }));
}

template <class Fn>
void GestureRecognizer::Deliver(Fn&& fn) {
  // By index and up to the count at the start: a listener may add listeners (the vector may
  // grow) or destroy components while it is called.
  const size_t n = listeners_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = listeners_[i].owner.Get();
    if (!c) {
      listenersDirty_ = true;
      continue;
    }
    if (!c->IsActiveAndEnabled()) continue;
    // Copied out before the call, because a listener added inside it may reallocate the vector.
    GestureListener* l = listeners_[i].listener;
    fn(*l);
  }
}

SceneObject* GestureRecognizer::Pick(Vector2 p) const {
  const Camera* cam = Camera::Main();
  const PhysicsWorld* world = engine_.Get<PhysicsWorld>();
  // Without a camera or a physics world gestures are still reported, with an empty selection.
  if (!cam || !world) return nullptr;
  const auto hit = world->Raycast(cam->ScreenPointToRay({p.x, p.y, 0}), cam->farClipPlane, settings_.raycastMask);
  return hit ? hit->object : nullptr;
}

GestureRecognizer::Track* GestureRecognizer::FindTrack(int id) {
  for (size_t i = 0; i < trackCount_; ++i) {
    if (tracks_[i].id == id) return &tracks_[i];
  }
  return nullptr;
}

void GestureRecognizer::GatherContacts() {
  contactCount_ = 0;
  const Input* in = engine_.Get<Input>();
  if (!in) return;
  const auto& touches = in->Touches();
  if (!touches.empty()) {
    // Touches take over from the mouse. Forgetting the press keeps a later button release from
    // counting as a lift, unless the button is seen down again first.
    mouseDown_ = false;
    for (const Touch& t : touches) {
      if (contactCount_ == contacts_.size()) break;
      const bool canceled = t.phase == TouchPhase::Canceled;
      contacts_[contactCount_++] = {t.fingerId, t.position, canceled || t.phase == TouchPhase::Ended, canceled};
    }
    return;
  }
  if (!settings_.mouseAsFinger) return;
  // A held button gives one contact per frame. A release counts only if the press was seen here or
  // fell in the same frame, so a click that begins and ends between two frames still gives one
  // lifting contact, enough for a finger down, a tap and a finger up.
  if (in->GetButton(0)) {
    contacts_[contactCount_++] = {0, in->PointerPosition(), false, false};
    mouseDown_ = true;
  } else if (in->GetButtonUp(0) && (mouseDown_ || in->GetButtonDown(0))) {
    contacts_[contactCount_++] = {0, in->PointerPosition(), true, false};
    mouseDown_ = false;
  } else {
    mouseDown_ = false;
  }
}

FingerList GestureRecognizer::Fingers() const {
  FingerList list;
  for (size_t i = 0; i < trackCount_; ++i) list.Add({tracks_[i].id, tracks_[i].position, tracks_[i].start});
  return list;
}

FingerEvent GestureRecognizer::Finger(const Track& t) const {
  FingerEvent e;
  e.index = t.id;
  e.position = t.position;
  e.selection = ObjectRef(Pick(t.position));
  // The times are subtracted as whole microseconds first; a float of the running clock would lose
  // precision as it grows.
  e.timeHeld = static_cast<float>(static_cast<double>(engine_.TimeMicros() - t.downAt) / 1e6);
  return e;
}

// Runs when fingers are added or removed. Anchors move to the present positions, so travel made
// alongside another finger does not count towards the next drag, and the pinch gap is measured
// afresh.
void GestureRecognizer::FingersChanged() {
  for (size_t i = 0; i < trackCount_; ++i) tracks_[i].anchor = tracks_[i].position;
  if (trackCount_ == 2) pinch_.anchorGap = Gap(tracks_[0].position, tracks_[1].position);
}

void GestureRecognizer::Recognise() {
  GatherContacts();
  const int64_t now = engine_.TimeMicros();
  for (size_t i = 0; i < trackCount_; ++i) tracks_[i].seen = false;

  bool added = false;
  for (size_t i = 0; i < contactCount_; ++i) {
    const Contact& c = contacts_[i];
    Track* t = FindTrack(c.id);
    if (!t) {
      // With no free track the contact is skipped; if it is still down next frame, it is tried
      // again as a new finger.
      if (trackCount_ == tracks_.size()) continue;
      t = &tracks_[trackCount_++];
      *t = Track{};
      t->id = c.id;
      t->start = t->position = t->anchor = c.position;
      t->downAt = now;
      // The mark lasts for the rest of each press, so the finger left over after a pinch gives no
      // tap or swipe when it lifts.
      if (trackCount_ > 1) {
        for (size_t k = 0; k < trackCount_; ++k) tracks_[k].shared = true;
      }
      added = true;
      const FingerEvent e = Finger(*t);
      Deliver([&](GestureListener& l) { l.OnFingerDown(e); });
    }
    t->position = c.position;
    t->maxDistance = std::max(t->maxDistance, Gap(c.position, t->start));
    t->lifts = c.lifts;
    t->canceled = c.canceled;
    t->seen = true;
  }
  // A finger the source no longer reports (it switched between touches and mouse) is cancelled.
  for (size_t i = 0; i < trackCount_; ++i) {
    // Marked as both, so listeners get the finger up but no tap or swipe.
    if (!tracks_[i].seen) tracks_[i].lifts = tracks_[i].canceled = true;
  }
  // Done after the loop, so anchors and gap use this frame's positions for old and new fingers
  // alike.
  if (added) FingersChanged();

  RecogniseDrag();
  RecognisePinch();
  for (size_t i = 0; i < trackCount_; ++i) {
    if (tracks_[i].lifts && !tracks_[i].canceled && !tracks_[i].shared) RecogniseRelease(tracks_[i]);
  }
  for (size_t i = 0; i < trackCount_; ++i) {
    if (!tracks_[i].lifts) continue;
    const FingerEvent e = Finger(tracks_[i]);
    Deliver([&](GestureListener& l) { l.OnFingerUp(e); });
  }
  RemoveLifted();

  if (listenersDirty_) {
    std::erase_if(listeners_, [](const Listener& l) { return !l.owner; });
    listenersDirty_ = false;
  }
}

void GestureRecognizer::RemoveLifted() {
  size_t kept = 0;
  for (size_t i = 0; i < trackCount_; ++i) {
    if (!tracks_[i].lifts) tracks_[kept++] = tracks_[i];
  }
  if (kept == trackCount_) return;
  trackCount_ = kept;
  FingersChanged();
}

void GestureRecognizer::RecogniseDrag() {
  auto report = [&](GesturePhase phase, const Track* t, Vector2 delta) {
    DragGesture g;
    g.phase = phase;
    g.position = t ? t->position : drag_.last;
    g.startPosition = drag_.start;
    g.deltaMove = delta;
    g.totalMove = t ? t->position - t->start : Vector2();
    if (t) g.fingers.Add({t->id, t->position, t->start});
    g.selection = drag_.selection;
    if (phase != GesturePhase::Updated) {
      engine_.GetTrace().Emit(kinds::kGestureDrag, {TraceField(keys::kPhase, std::string(PhaseName(phase))),
                                                    TraceField::Number("finger", drag_.finger),
                                                    TraceField("selection", SelectionName(g.selection))});
    }
    Deliver([&](GestureListener& l) { l.OnDrag(g); });
  };

  if (drag_.active) {
    Track* t = FindTrack(drag_.finger);
    // The movement since the last report goes out with Ended, so the deltas of a drag add up to
    // its whole path from the anchor.
    if (!t || trackCount_ != 1 || t->lifts) {
      drag_.active = false;
      report(GesturePhase::Ended, t, t ? t->position - drag_.last : Vector2());
    } else if (t->position != drag_.last) {
      const Vector2 delta = t->position - drag_.last;
      drag_.last = t->position;
      report(GesturePhase::Updated, t, delta);
    }
    return;
  }
  if (trackCount_ != 1) return;
  Track& t = tracks_[0];
  // At the default of 10, a finger 8 pixels from its anchor reports nothing; at 12 the drag starts
  // with a delta of 12, so the first stretch is not lost.
  if (Gap(t.position, t.anchor) <= settings_.dragStartMovement) return;
  drag_.active = true;
  drag_.finger = t.id;
  drag_.start = t.anchor;
  drag_.last = t.position;
  // Picked once, where the drag began; later reports keep this object even when the finger has
  // left it.
  drag_.selection = ObjectRef(Pick(t.anchor));
  report(GesturePhase::Started, &t, t.position - t.anchor);
  // The track is removed at the end of this frame, so a drag first recognised as its finger lifts
  // also ends here.
  if (t.lifts && drag_.active) {
    drag_.active = false;
    report(GesturePhase::Ended, &t, Vector2());
  }
}

void GestureRecognizer::RecognisePinch() {
  auto report = [&](GesturePhase phase, float gap, float delta) {
    PinchGesture g;
    g.phase = phase;
    g.fingers = Fingers();
    g.position = trackCount_ >= 2 ? (tracks_[0].position + tracks_[1].position) * 0.5f : Vector2();
    g.gap = gap;
    g.delta = delta;
    g.selection = pinch_.selection;
    if (phase != GesturePhase::Updated) {
      engine_.GetTrace().Emit(kinds::kGesturePinch,
                              {TraceField(keys::kPhase, std::string(PhaseName(phase))), TraceField::Number("gap", gap),
                               TraceField("selection", SelectionName(g.selection))});
    }
    Deliver([&](GestureListener& l) { l.OnPinch(g); });
  };

  // Lifting fingers are still tracked at this point, so the count alone does not show that both
  // stay down.
  const bool two = trackCount_ == 2 && !tracks_[0].lifts && !tracks_[1].lifts;
  const float gap = trackCount_ >= 2 ? Gap(tracks_[0].position, tracks_[1].position) : pinch_.lastGap;
  if (pinch_.active) {
    if (!two || trackCount_ != 2) {
      pinch_.active = false;
      // Two tracks here mean that a finger is lifting, and the last change still counts: from 200
      // to 206, Ended carries gap 206 and delta 6. When a third finger came down, it carries the
      // last reported gap and delta 0.
      const float delta = trackCount_ == 2 ? gap - pinch_.lastGap : 0.0f;
      report(GesturePhase::Ended, trackCount_ == 2 ? gap : pinch_.lastGap, delta);
    } else if (gap != pinch_.lastGap) {
      const float delta = gap - pinch_.lastGap;
      pinch_.lastGap = gap;
      report(GesturePhase::Updated, gap, delta);
    }
    return;
  }
  // Closing and spreading both count: from an anchor gap of 200, either 185 or 215 starts a pinch
  // at the default of 10, with a delta of -15 or 15.
  if (!two || std::abs(gap - pinch_.anchorGap) <= settings_.pinchStartChange) return;
  pinch_.active = true;
  pinch_.lastGap = gap;
  pinch_.selection = ObjectRef(Pick((tracks_[0].position + tracks_[1].position) * 0.5f));
  report(GesturePhase::Started, gap, gap - pinch_.anchorGap);
}

void GestureRecognizer::RecogniseRelease(const Track& t) {
  const float held = static_cast<float>(static_cast<double>(engine_.TimeMicros() - t.downAt) / 1e6);
  // Uses the farthest point of the press, so a finger that wandered 30 pixels and came back is no
  // tap. With the default settings a tap and a swipe exclude each other, as a swipe ends at least
  // 50 pixels away.
  if (t.maxDistance <= settings_.tapMaxMovement && held <= settings_.tapMaxDuration) {
    TapGesture g;
    g.position = t.position;
    g.fingers.Add({t.id, t.position, t.start});
    g.selection = ObjectRef(Pick(t.position));
    g.duration = held;
    engine_.GetTrace().Emit(kinds::kGestureTap,
                            {TraceField::Number("x", t.position.x), TraceField::Number("y", t.position.y),
                             TraceField("selection", SelectionName(g.selection))});
    Deliver([&](GestureListener& l) { l.OnTap(g); });
  }
  const Vector2 move = t.position - t.start;
  const float distance = move.Magnitude();
  if (distance < settings_.swipeMinDistance || held > settings_.swipeMaxDuration) return;
  // A press and release in one frame has no duration of its own; count it as one millisecond.
  const float velocity = distance / std::max(held, 0.001f);
  // The speed is an average over the whole press: 60 pixels in 0.5 seconds is 120 per second,
  // below the default 150, while the same move in 0.2 seconds gives 300 and passes.
  if (velocity < settings_.swipeMinVelocity) return;
  SwipeGesture g;
  // A tie between the axes counts as horizontal. A move of (30, -60) is Down, since y grows
  // upwards.
  if (std::abs(move.x) >= std::abs(move.y)) {
    g.direction = move.x >= 0 ? SwipeDirection::Right : SwipeDirection::Left;
  } else {
    g.direction = move.y >= 0 ? SwipeDirection::Up : SwipeDirection::Down;
  }
  g.velocity = velocity;
  g.move = move;
  g.position = t.position;
  g.startPosition = t.start;
  g.fingers.Add({t.id, t.position, t.start});
  // A swipe selects what lay under its starting point, whereas a tap selects what is under the
  // lifting finger.
  g.selection = ObjectRef(Pick(t.start));
  engine_.GetTrace().Emit(kinds::kGestureSwipe, {TraceField("direction", std::string(DirectionName(g.direction))),
                                                 TraceField::Number("velocity", velocity),
                                                 TraceField("selection", SelectionName(g.selection))});
  Deliver([&](GestureListener& l) { l.OnSwipe(g); });
}

}  // namespace engine
