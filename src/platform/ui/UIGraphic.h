// The base of every UI element that is drawn (images, text labels): its colour and whether it
// takes UI ray casts (UIEventSystem.h).
//
// A graphic takes ray casts while it is enabled on an active object, has raycastTarget set,
// lies below an enabled canvas, and the point is within its object's LayoutRect and within the
// viewport of every scroll view above it. Not made on its own: derived components are made by
// scene files or code and owned by their object.
#pragma once

#include "platform/base/Color.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"

namespace engine {

class UIGraphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;

  // Whether a screen point falls on this graphic (see above).
  bool TakesRaycastAt(Vector2 screenPoint) const;
};

}  // namespace engine
