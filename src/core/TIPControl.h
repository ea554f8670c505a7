// The scan tip: a UI image with a scanner animation, shown while no image target is in view
// and neither a spot's panel nor the scenic-spot list is open.
//
// Its visible state is the enabled flag of the UI image on its own object; ScannerGO is shown
// and hidden with it. Lives on the tip's object in the AR scene, made by the scene file.
#pragma once

#include "platform/base/Ref.h"
#include "platform/scene/Component.h"
#include "platform/ui/UIImage.h"

namespace guide {

class TIPControl : public engine::Component {
 public:
  engine::ObjectRef ScannerGO;
  engine::Ref<engine::UIImage> image;

 protected:
  void OnStart() override;
  void Update() override;

 private:
  void SetTipVisible(bool visible);
};

}  // namespace guide
