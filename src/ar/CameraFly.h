// CameraFly: flies the AR camera into the model view and puts it back.
//
// On "Camera fly to view model" (a float: the flight's seconds) it makes the camera a child of
// the selected model (API::SelObj) and tweens it, in the model's frame, to the viewing pose of
// that model (its distance scales with the model), holding API::lockCamera while it flies; the
// flight ends `time` + 0.1 seconds later with the camera detached at the viewing pose. "Camera
// using compeleted" detaches the camera and puts it at the world origin; "Stop Camera Tween"
// kills the flight's tweens, stops the pending end and puts the camera at the origin too. It
// moves the object it sits on (the AR camera). It is not a camera controller for free-look
// scenes (KThirdPersonView is).
//
// Placed on the AR camera by the authored AR scene; one per scene; it listens from its start
// until it is destroyed with its scene.
#pragma once

#include "platform/base/Ref.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"
#include "platform/scene/Task.h"
#include "platform/tween/TweenEngine.h"

namespace guide {

class CameraFly : public engine::Component {
 public:
  engine::ObjectRef mTransform;
  engine::Vector3 originPos;
  engine::Vector3 originEuler;
  bool flying = false;
  bool finished = false;
  engine::TweenHandle tweener1;
  engine::TweenHandle tweener2;
  engine::Vector3 lastCameraPos;
  engine::Vector3 lastCameraRot;

  // Message handlers.
  void FlyToViewPos(float time);
  void OnUsingCompeleted();
  void OnStopCameraTween();

  // Ends a flight `time` + 0.1 seconds after it began.
  engine::Task DelayStopFlying(float time);

 protected:
  void OnStart() override;
};

}  // namespace guide
