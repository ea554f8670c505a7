/*
 * Scrolls by moving the content's object and works out the scroll position from where that object
 * lies, so no position is stored. Rects brings both rectangles into the viewport's local space.
 * ScrollBy turns a pointer movement into a normalised position and hands it to
 * SetNormalizedPosition, which clamps it, moves the content and emits the trace event.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/scene/Engine.h"
#include "platform/ui/LayoutRect.h"

namespace engine {

bool ScrollView::Rects(Rect& viewport, Rect& contentRect) const {
  const LayoutRect* own = Object().GetComponent<LayoutRect>();
  const LayoutRect* c = content.Get();
  if (!own || !c) return false;
  viewport = own->LocalRect();
  // The content may be turned or scaled relative to the viewport, so its rectangle here is the
  // bounds of its four corners.
  const auto corners = c->WorldCorners();
  const Vector3 first = Object().InverseTransformPoint(corners[0]);
  float minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
  for (const Vector3& w : corners) {
    const Vector3 p = Object().InverseTransformPoint(w);
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  contentRect = {minX, minY, maxX - minX, maxY - minY};
  return true;
}

Vector2 ScrollView::NormalizedPosition() const {
  Rect v, c;
  if (!Rects(v, c)) return {};
  const float rangeX = c.width - v.width;
  const float rangeY = c.height - v.height;
  // With a viewport 100 high from y -50 and content 300 high from y -250, y is (-50 + 250) / 200 =
  // 1, the top. An axis without range reads 0.
  return {rangeX > 0 ? (v.x - c.x) / rangeX : 0, rangeY > 0 ? (v.y - c.y) / rangeY : 0};
}

void ScrollView::SetNormalizedPosition(Vector2 position) {
  Rect v, c;
  if (!Rects(v, c)) return;
  LayoutRect* rect = content.Get();
  const float rangeX = c.width - v.width;
  const float rangeY = c.height - v.height;
  // The content's rectangle moves by `shift` in the viewport's space.
  Vector3 shift;
  if (horizontal && rangeX > 0) shift.x = (v.x - std::clamp(position.x, 0.0f, 1.0f) * rangeX) - c.x;
  if (vertical && rangeY > 0) shift.y = (v.y - std::clamp(position.y, 0.0f, 1.0f) * rangeY) - c.y;
  if (shift == Vector3()) return;
  SceneObject& moved = rect->Object();
  // Subtracting the transformed origin cancels the viewport's own position, leaving its rotation
  // and scale to act on the shift.
  const Vector3 worldShift = Object().TransformPoint(shift) - Object().TransformPoint({});
  moved.SetPosition(moved.Position() + worldShift);
  const Vector2 now = NormalizedPosition();
  GetEngine().GetTrace().Emit(kinds::kUiScroll, {TraceField("control", Object().Path()), TraceField::Number("x", now.x),
                                                 TraceField::Number("y", now.y)});
}

void ScrollView::ScrollBy(Vector2 pixels) {
  Rect v, c;
  if (!Rects(v, c)) return;
  const float rangeX = c.width - v.width;
  const float rangeY = c.height - v.height;
  // The content follows the pointer: moving it up shows more of its lower part.
  Vector2 p = NormalizedPosition();
  if (rangeX > 0) p.x -= pixels.x / rangeX;
  // Moving 20 up over a range of 200 lowers y by 0.1.
  if (rangeY > 0) p.y -= pixels.y / rangeY;
  SetNormalizedPosition(p);
}

bool ScrollView::ViewportContains(Vector2 screenPoint) const {
  const LayoutRect* own = Object().GetComponent<LayoutRect>();
  return own && own->Contains(screenPoint);
}

ScrollView* ScrollView::Of(const SceneObject& object) {
  for (const SceneObject* o = &object; o; o = o->Parent()) {
    if (auto* s = o->GetComponent<ScrollView>(); s && s->Enabled()) return s;
  }
  return nullptr;
}

}  // namespace engine
