#include "platform/ui/LayoutRect.h"

#include <algorithm>
#include <vector>

#include "platform/scene/Engine.h"
#include "platform/ui/Canvas.h"

namespace engine {

Rect LayoutRect::RectOf(const SceneObject& object) {
  if (const auto* rect = object.GetComponent<LayoutRect>()) return rect->LocalRect();
  if (object.GetComponent<Canvas>()) {
    const Engine& e = object.GetEngine();
    const auto w = static_cast<float>(e.ScreenWidth());
    const auto h = static_cast<float>(e.ScreenHeight());
    return {-w * 0.5f, -h * 0.5f, w, h};
  }
  return {};
}

namespace {
Rect ParentRect(const SceneObject& o) {
  if (o.Parent()) return LayoutRect::RectOf(*o.Parent());
  // The rectangle of a root canvas stretches over the screen (its parent area), not over
  // nothing: otherwise every element below it collapses to the screen's centre.
  if (o.GetComponent<Canvas>()) {
    const Engine& e = o.GetEngine();
    return {0, 0, static_cast<float>(e.ScreenWidth()), static_cast<float>(e.ScreenHeight())};
  }
  return {};
}
}  // namespace

Vector2 LayoutRect::Size() const {
  const Rect parent = ParentRect(Object());
  return {sizeDelta.x + parent.width * (anchorMax.x - anchorMin.x),
          sizeDelta.y + parent.height * (anchorMax.y - anchorMin.y)};
}

void LayoutRect::SetSize(Vector2 size) {
  const Rect parent = ParentRect(Object());
  sizeDelta = {size.x - parent.width * (anchorMax.x - anchorMin.x),
               size.y - parent.height * (anchorMax.y - anchorMin.y)};
}

Rect LayoutRect::LocalRect() const { return LocalRectIn(ParentRect(Object())); }

Vector2 LayoutRect::AnchorReference() const { return AnchorReferenceIn(ParentRect(Object())); }

Vector2 LayoutRect::AnchorReferenceIn(const Rect& parent) const {
  // The point between the anchors that the pivot divides as it divides the element.
  const float ax = anchorMin.x + (anchorMax.x - anchorMin.x) * pivot.x;
  const float ay = anchorMin.y + (anchorMax.y - anchorMin.y) * pivot.y;
  return {parent.x + parent.width * ax, parent.y + parent.height * ay};
}

Rect LayoutRect::LocalRectIn(const Rect& parent) const {
  const Vector2 s{sizeDelta.x + parent.width * (anchorMax.x - anchorMin.x),
                  sizeDelta.y + parent.height * (anchorMax.y - anchorMin.y)};
  return {-pivot.x * s.x, -pivot.y * s.y, s.x, s.y};
}

void LayoutRect::FollowResize(SceneObject& object, const Rect& before, const Rect& after) {
  // Depth first with a list of its own: a deep UI must not deepen the stack.
  struct Pending {
    SceneObject* object;
    Rect before, after;
  };
  std::vector<Pending> todo{{&object, before, after}};
  while (!todo.empty()) {
    const Pending p = todo.back();
    todo.pop_back();
    if (p.before.x == p.after.x && p.before.y == p.after.y && p.before.width == p.after.width &&
        p.before.height == p.after.height) {
      continue;
    }
    for (size_t i = 0; i < p.object->ChildCount(); ++i) {
      SceneObject& child = *p.object->Child(i);
      const LayoutRect* r = child.GetComponent<LayoutRect>();
      // Below an object without a rectangle the area is empty whatever its parent's size.
      if (!r) continue;
      const Vector2 from = r->AnchorReferenceIn(p.before), to = r->AnchorReferenceIn(p.after);
      if (from.x != to.x || from.y != to.y) {
        const Vector3 at = child.LocalPosition();
        child.SetLocalPosition({at.x + to.x - from.x, at.y + to.y - from.y, at.z});
      }
      todo.push_back({&child, r->LocalRectIn(p.before), r->LocalRectIn(p.after)});
    }
  }
}

Vector2 LayoutRect::AnchoredPosition() const {
  const Vector3 p = Object().LocalPosition();
  const Vector2 ref = AnchorReference();
  return {p.x - ref.x, p.y - ref.y};
}

void LayoutRect::SetAnchoredPosition(Vector2 position) {
  const Vector2 ref = AnchorReference();
  const Vector3 p = Object().LocalPosition();
  Object().SetLocalPosition({ref.x + position.x, ref.y + position.y, p.z});
}

void LayoutRect::SetAuthoredAnchoredPosition(Vector2 position) {
  authoredAnchored_ = position;
  hasAuthoredAnchored_ = true;
}

void LayoutRect::OnCreate() {
  if (hasAuthoredAnchored_) {
    SetAnchoredPosition(authoredAnchored_);
  } else if (const Vector3 p = Object().LocalPosition(); p.x == 0 && p.y == 0) {
    // Nothing placed it: its anchored position is (0, 0), the pivot at its anchor (a list's
    // content at the top of its viewport, a stretched label over its whole entry), not at its
    // parent's origin.
    SetAnchoredPosition({0, 0});
  }
  hasAuthoredAnchored_ = false;
}

std::array<Vector3, 4> LayoutRect::WorldCorners() const {
  const Rect r = LocalRect();
  const SceneObject& o = Object();
  return {o.TransformPoint({r.x, r.y, 0}), o.TransformPoint({r.x, r.y + r.height, 0}),
          o.TransformPoint({r.x + r.width, r.y + r.height, 0}), o.TransformPoint({r.x + r.width, r.y, 0})};
}

Rect LayoutRect::ScreenRect() const {
  const auto corners = WorldCorners();
  float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const Vector3& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

bool LayoutRect::Contains(Vector2 worldPoint) const {
  const SceneObject& o = Object();
  const Vector3 local = o.InverseTransformPoint({worldPoint.x, worldPoint.y, o.Position().z});
  const Rect r = LocalRect();
  return local.x >= r.x && local.x <= r.x + r.width && local.y >= r.y && local.y <= r.y + r.height;
}

}  // namespace engine
