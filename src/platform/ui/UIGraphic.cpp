/*
 * Decides whether a graphic takes a ray cast, testing its own state and rectangle first and then
 * the viewports above it.
 */
#include "platform/ui/UIGraphic.h"

#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"

namespace engine {

bool UIGraphic::TakesRaycastAt(Vector2 screenPoint) const {
  if (!raycastTarget || !IsActiveAndEnabled()) return false;
  const LayoutRect* rect = Object().GetComponent<LayoutRect>();
  if (!rect || !Canvas::Of(Object()) || !rect->Contains(screenPoint)) return false;
  // A scroll view shows its content only within its viewport.
  for (const SceneObject* o = Object().Parent(); o; o = o->Parent()) {
    const auto* scroll = o->GetComponent<ScrollView>();
    // Each enabled scroll view above must contain the point, so nested ones clip together; a
    // disabled one does not clip.
    if (scroll && scroll->Enabled() && !scroll->ViewportContains(screenPoint)) return false;
  }
  return true;
}

}  // namespace engine
