// The gesture recogniser: turns the touches (or, with no touch screen, the primary mouse button
// as finger 0) of every frame into taps, drags, pinches, swipes and finger events, and delivers
// them to the listening components.
//
// Recognition, with the thresholds of GestureSettings (pixels and seconds):
//   finger down / up  every finger that comes down or lifts (a cancelled touch lifts too);
//   tap     a finger lifts that was the only one down during its press, never went farther
//           than tapMaxMovement (10) from where it came down, and was down at most
//           tapMaxDuration (0.5);
//   drag    one finger alone on the screen moves farther than dragStartMovement (10) from where
//           it came down (or from where it was when it became the only finger); it goes on while
//           that finger stays alone, and ends when it lifts or another finger comes down;
//   pinch   two fingers on the screen and their gap changes by more than pinchStartChange (10)
//           from what it was when the second came down; it ends when either lifts or a third
//           comes down;
//   swipe   a finger lifts that was the only one down, at least swipeMinDistance (50) from
//           where it came down, after at most swipeMaxDuration (0.5), at an average speed of at
//           least swipeMinVelocity (150 per second); its direction is the larger axis of the
//           move. A swipe is also a drag: both are reported.
// In one frame the reports come in this order: finger down, drag, pinch, tap, swipe, finger up.
// A gesture's selected object comes from a ray cast through its point from the main camera,
// against raycastMask, up to the camera's far clip plane.
//
// Listening: a component that implements GestureListener calls Listen(*this) (usually in
// OnCreate). It receives gestures while it is enabled and its object is active; the
// registration ends with the component, so nothing reaches a destroyed listener. A listener
// added during a delivery first hears the next report.
//
// Where in the frame: the recogniser runs at the engine's Gestures stage, after input was
// sampled and before the components' Update, for as long as it lives. Taps, swipes, drag and pinch starts and ends
// are trace events ("gesture.tap", "gesture.swipe", "gesture.drag", "gesture.pinch").
//
// The platform's assembly makes one at start-up (Engine::Get<GestureRecognizer>()).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/base/Ref.h"
#include "platform/base/Subscription.h"
#include "platform/input/Gestures.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Service.h"

namespace engine {

class Component;

struct GestureSettings {
  float tapMaxMovement = 10;
  float tapMaxDuration = 0.5f;
  float dragStartMovement = 10;
  float pinchStartChange = 10;
  float swipeMinDistance = 50;
  float swipeMaxDuration = 0.5f;
  float swipeMinVelocity = 150;
  uint32_t raycastMask = kAllLayers;
  // Without touches, the primary mouse button acts as finger 0.
  bool mouseAsFinger = true;
};

class GestureRecognizer : public Service {
 public:
  explicit GestureRecognizer(Engine& engine);

  GestureSettings& Settings() { return settings_; }

  template <class C>
  void Listen(C& component) {
    Listen(static_cast<Component&>(component), static_cast<GestureListener&>(component));
  }
  void Listen(Component& owner, GestureListener& listener);
  void StopListening(const Component& owner);
  size_t ListenerCount() const;

  // The object under a screen point (see above), or nullptr.
  SceneObject* Pick(Vector2 screenPoint) const;

  // This frame's gestures (the engine's Gestures stage).
  void Recognise();

 private:
  struct Contact {
    int id;
    Vector2 position;
    bool lifts;  // ended or cancelled this frame
    bool canceled;
  };
  struct Track {
    int id = 0;
    Vector2 start;
    Vector2 position;
    Vector2 anchor;  // where a drag would start from
    int64_t downAt = 0;
    float maxDistance = 0;
    bool shared = false;  // another finger was down during this press
    bool lifts = false;
    bool canceled = false;
    bool seen = false;
  };
  struct Listener {
    Ref<Component> owner;
    GestureListener* listener;
  };

  void GatherContacts();
  Track* FindTrack(int id);
  void RemoveLifted();
  void FingersChanged();
  void RecogniseDrag();
  void RecognisePinch();
  void RecogniseRelease(const Track& t);
  FingerList Fingers() const;
  FingerEvent Finger(const Track& t) const;
  template <class Fn>
  void Deliver(Fn&& fn);

  Engine& engine_;
  GestureSettings settings_;
  std::vector<Listener> listeners_;
  bool listenersDirty_ = false;

  std::array<Contact, FingerList::kCapacity> contacts_{};
  size_t contactCount_ = 0;
  std::array<Track, FingerList::kCapacity> tracks_{};
  size_t trackCount_ = 0;
  bool mouseDown_ = false;

  struct {
    bool active = false;
    int finger = 0;
    Vector2 start;
    Vector2 last;
    ObjectRef selection;
  } drag_;
  struct {
    bool active = false;
    float anchorGap = 0;
    float lastGap = 0;
    ObjectRef selection;
  } pinch_;
  Subscription frame_;
};

}  // namespace engine
