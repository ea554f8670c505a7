// A scroll view: a viewport (the layout rectangle of its own object) through which a larger
// content rectangle is seen, and the scroll position that says which part shows.
//
// The normalised position runs from 0 to 1 on each axis that scrolls: x 0 shows the content's
// left edge, x 1 its right edge; y 0 shows the bottom, y 1 the top (a list starts at y 1).
// Scrolling moves the content's object; an axis whose content is no larger than the viewport
// does not scroll. Elements below the viewport take UI ray casts only within it (UIGraphic.h),
// so entries scrolled out of view cannot be tapped. The UI event system scrolls it when a
// pointer drag begins over it (UIEventSystem.h). Every change of the position is a trace
// event ("ui.scroll"). Made by scene files or code, owned by its object.
#pragma once

#include "platform/base/Ref.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"
#include "platform/ui/Gui.h"

namespace engine {

class LayoutRect;

class ScrollView : public Component {
 public:
  // The scrolled rectangle, usually a child of the viewport.
  Ref<LayoutRect> content;
  bool horizontal = false;
  bool vertical = true;

  Vector2 NormalizedPosition() const;
  // Clamped to [0, 1] on each axis; axes that do not scroll stay where they are.
  void SetNormalizedPosition(Vector2 position);
  // Moves the content with a pointer that moved by `pixels` (x right, y up), within its range.
  void ScrollBy(Vector2 pixels);

  // Whether a screen point lies within the viewport.
  bool ViewportContains(Vector2 screenPoint) const;
  // The nearest enabled scroll view on the object or above it, or nullptr.
  static ScrollView* Of(const SceneObject& object);

 private:
  // The viewport's and the content's rectangles in the viewport's local space; false without
  // both rectangles.
  bool Rects(Rect& viewport, Rect& contentRect) const;
};

}  // namespace engine
