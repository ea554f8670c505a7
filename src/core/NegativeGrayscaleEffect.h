// Feeds the touch position into the material of its object's renderer each frame: the floats
// "_TouchX" and "_TouchY" run from -1 at the left or bottom edge to 1 at the right or top edge
// while the primary pointer button is held, and are 2 without a touch. The shader that reads
// them is content. Made by scene files.
#pragma once

#include "platform/scene/Component.h"

namespace guide {

class NegativeGrayscaleEffect : public engine::Component {
 protected:
  void Update() override;
};

}  // namespace guide
