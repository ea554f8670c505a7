/*
 * Drives the model by two steps a frame, growth first and then the target's pose. Clearing
 * trackableTF ends the second step alone, so after StopTracking the model still grows in place and
 * reaches CallCameraHere at full size.
 */
#include "ar/ModelAppear.h"

#include "ar/Diban.h"
#include "core/API.h"
#include "core/Messages.h"
#include "platform/scene/Engine.h"

namespace guide {

void ModelAppear::OnStart() {
  mTransform = &Object();
  if (Diban* plate = Object().GetComponentInChildren<Diban>()) diban = &plate->Object();
}

void ModelAppear::Update() {
  engine::SceneObject& model = Object();
  if (scaling) {
    const engine::Vector3 s = model.LocalScale();
    model.SetLocalScale({s.x + 0.02f, s.y + 0.02f, s.z + 0.02f});
    // Only x is tested; setting exactly one removes the overshoot of the last step. CallCameraHere
    // clears trackableTF, so the pose copy below is already skipped in this frame.
    if (model.LocalScale().x >= 1) {
      model.SetLocalScale(engine::Vector3::One());
      scaling = false;
      CallCameraHere();
    }
  }
  if (engine::SceneObject* target = trackableTF.Get()) {
    model.SetPosition(target->Position());
    model.SetRotation(target->Rotation());
  }
}

void ModelAppear::CallCameraHere() {
  trackableTF.Reset();
  SetDibanVisible(true);
  API::isModelview = true;
  GetEngine().Messages().Broadcast(messages::kCameraFlyToViewModel, 2.0f);
}

void ModelAppear::StopTracking() { trackableTF.Reset(); }

void ModelAppear::SetDibanVisible(bool visible) {
  if (engine::SceneObject* plate = diban.Get()) plate->SetActive(visible);
}

}  // namespace guide
