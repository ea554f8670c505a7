/*
 * Decides whether a graphic takes a ray cast: it must be a target, be active, have a LayoutRect
 * and canvas, and contain the point.
 */
#include "platform/UIGraphic.h"

#include "platform/Canvas.h"
#include "platform/LayoutRect.h"
#include "platform/SceneObject.h"

namespace engine {

bool UIGraphic::TakesRaycastAt(Vector2 screenPoint) const {
  if (!raycastTarget || !IsActiveAndEnabled()) return false;
  const LayoutRect* rect = Object().GetComponent<LayoutRect>();
  return rect && Canvas::Of(Object()) && rect->Contains(screenPoint);
}

}  // namespace engine
