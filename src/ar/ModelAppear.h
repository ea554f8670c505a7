// Grows a scenic spot's model to full size frame by frame on the selected image target, then
// hands it over to the model view: it stops following the target, shows the model's ground
// plate, sets API::isModelview and broadcasts "Camera fly to view model" with 2 (seconds).
//
// The growth is counted in frames (0.02 per frame and scale component), not in seconds. The
// tracking handler of the target hands the model over earlier when the target is lost outside
// the tap window. Added to the model by the gesture controller when the model is made; ends
// with the model.
#pragma once

#include "platform/base/Ref.h"
#include "platform/scene/Component.h"

namespace guide {

class ModelAppear : public engine::Component {
 public:
  engine::ObjectRef trackableTF;
  bool scaling = true;
  engine::ObjectRef mTransform;
  engine::ObjectRef diban;

  void CallCameraHere();
  void StopTracking();
  void SetDibanVisible(bool visible);

 protected:
  void OnStart() override;
  void Update() override;
};

}  // namespace guide
