// A canvas: the root of a UI, drawn as a screen-space overlay.
//
// A root canvas sits at the centre of the screen with no rotation and unit scale, and its
// rectangle is the screen, so that the world position of every element below it is its
// screen position in pixels (origin bottom left). It follows changes of the screen size each
// frame, and its elements with it: each keeps its anchored position (LayoutRect::FollowResize),
// so a control anchored to a corner stays in that corner of a window made narrower or taller.
// Elements take UI ray casts only below an enabled canvas; a canvas with a higher
// sortingOrder is on top. Made by scene files or code, owned by its object.
#pragma once

#include "platform/scene/Component.h"

namespace engine {

class Canvas : public Component {
 public:
  int sortingOrder = 0;

  // The nearest enabled canvas on the object or above it, or nullptr.
  static Canvas* Of(const SceneObject& object);

 protected:
  void OnEnable() override { Place(); }
  void Update() override { Place(); }

 private:
  void Place();
  // The screen size the elements were last laid out for (0: not yet placed).
  int placedWidth_ = 0;
  int placedHeight_ = 0;
};

}  // namespace engine
