// InitWebViewerBoder: sizes the frame around the embedded web view. At creation it takes the
// size of its parent's layout rectangle, publishes the width as API::UIWidth (the panorama
// frame moves left by 14 % of it while the scenic-spot list is open) and makes its own layout
// rectangle 70 % of the parent's width and height. It does nothing after creation and does not
// follow later changes of the parent. Placed by the authored scene on the border object.
#pragma once

#include "platform/scene/Component.h"

namespace guide {

class InitWebViewerBoder : public engine::Component {
 public:
  float width = 0;
  float height = 0;

 protected:
  void OnCreate() override;
};

}  // namespace guide
