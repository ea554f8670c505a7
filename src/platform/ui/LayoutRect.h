// The layout rectangle of a UI element: its size, pivot and anchors within the parent's
// rectangle, and its anchored position.
//
// The object's local position is the one truth of where the element is: the anchored position
// is the pivot's offset from the anchor reference point in the parent's rectangle, computed
// from the local position and written through it. So setting the world position of a UI
// element (as a tracking label does every frame) and setting its anchored position are the
// same kind of change. On a screen-space overlay canvas (Canvas.h) a world position is a
// screen position in pixels, origin at the bottom left.
//
// Size: sizeDelta plus the parent's size times (anchorMax - anchorMin), so with equal anchors
// the size is sizeDelta. The parent's rectangle is its LayoutRect, or the screen for a Canvas
// without one, or an empty rectangle at the parent's origin. Made by scene files or code, owned
// by its object.
#pragma once

#include <array>

#include "platform/base/Vector.h"
#include "platform/scene/Component.h"
#include "platform/ui/Gui.h"

namespace engine {

class LayoutRect : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 sizeDelta{100, 100};

  Vector2 AnchoredPosition() const;
  void SetAnchoredPosition(Vector2 position);
  // Authoring: the anchored position is applied when the element is created, once the
  // parent's rectangle is known. An element created with none authored and not placed
  // otherwise (its local position at the origin) takes the anchored position (0, 0).
  void SetAuthoredAnchoredPosition(Vector2 position);

  Vector2 Size() const;
  // Makes the size `size` whatever the anchors: sizeDelta takes what the anchors do not give.
  void SetSize(Vector2 size);
  // The rectangle in the object's local space: the pivot at (0, 0).
  Rect LocalRect() const;
  // The same within a given parent rectangle (in the parent's local space).
  Rect LocalRectIn(const Rect& parent) const;
  // The four corners in world space (bottom left, top left, top right, bottom right).
  std::array<Vector3, 4> WorldCorners() const;
  // Whether a world point (on an overlay canvas: a screen point at z = 0) falls within the
  // rectangle, seen along the element's own z axis.
  bool Contains(Vector2 worldPoint) const;
  // The screen area the rectangle covers (on an overlay canvas: its world corners' bounds, in
  // pixels, origin at the bottom left).
  Rect ScreenRect() const;

  // The rectangle of an object's parent area in that object's local space (see above).
  static Rect RectOf(const SceneObject& object);
  // When an object's rectangle changes from `before` to `after` (both in its local space, as
  // RectOf gives them), moves its descendants so that each keeps its anchored position in the
  // new rectangle (stretched sizes follow by themselves): a root canvas does this when the
  // screen changes size, so that what hangs on an edge or a corner stays there.
  static void FollowResize(SceneObject& object, const Rect& before, const Rect& after);

 protected:
  void OnCreate() override;

 private:
  Vector2 AnchorReference() const;
  Vector2 AnchorReferenceIn(const Rect& parent) const;
  Vector2 authoredAnchored_;
  bool hasAuthoredAnchored_ = false;
};

}  // namespace engine
