// GestureLogic: writes the gestures of a free-look scene to the engine log.
//
// Drags log "drag start", "dragging" and "drag end"; taps ("on tap") and pinches (the phase's
// name) are logged only while no drag runs; swipes log their direction, two spaces and their
// velocity. It changes nothing else. Placed in an authored free-look scene; it listens to the
// gesture recogniser from its creation until it is destroyed.
#pragma once

#include "platform/base/Ref.h"
#include "platform/input/Gestures.h"
#include "platform/scene/Component.h"

namespace guide {

class GestureLogic : public engine::Component, public engine::GestureListener {
 public:
  engine::ObjectRef ThirdPersonView;  // set in the scene; not used by the code
  bool isDragging = false;

  void OnDrag(const engine::DragGesture& gesture) override;
  void OnTap(const engine::TapGesture& gesture) override;
  void OnPinch(const engine::PinchGesture& gesture) override;
  void OnSwipe(const engine::SwipeGesture& gesture) override;
  void OnFingerDown(const engine::FingerEvent&) override {}
  void OnFingerUp(const engine::FingerEvent&) override {}

 protected:
  void OnCreate() override;
};

}  // namespace guide
