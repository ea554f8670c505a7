// The UI event system: the ray cast of a screen point against the UI elements that take ray
// casts (UIGraphic.h), which answers whether the pointer is over the UI, and the delivery of
// the pointer to the controls: a tap presses a Button or clicks a Toggle, a drag scrolls a
// ScrollView.
//
// One scene has one; the current one is the first enabled on an active object. Hits come
// topmost first: a canvas of higher sortingOrder first, then within one canvas the element
// drawn last (later in scene order).
//
// Pointer delivery, each frame (the primary pointer button, which finger 0 mirrors): the
// control of a press is the nearest Button or Toggle on or above the topmost element hit where
// the button went down; it fires when the button comes up with the topmost element there
// belonging to the same control. A press that moves farther than dragThreshold pixels over a
// scroll view becomes a drag of that scroll view and fires no control. An element without a
// control above it swallows the press (a panel in front of a button shields it). The scroll
// wheel scrolls the scroll view under the pointer as a drag would, wheelStep pixels a notch
// (a notch towards the user shows what lies further down). Made by scene files or code, owned
// by its object.
#pragma once

#include <vector>

#include "platform/base/Ref.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"

namespace engine {

class ScrollView;
class UIGraphic;

struct UIRaycastHit {
  UIGraphic* graphic = nullptr;
  int sortingOrder = 0;
  int order = 0;  // scene order of the element
};

class UIEventSystem : public Component {
 public:
  float dragThreshold = 10;
  float wheelStep = 90;

  static UIEventSystem* Current();

  // Appends the hits at `screenPoint` (pixels, origin bottom left) to `hits`, topmost first.
  void RaycastAll(Vector2 screenPoint, std::vector<UIRaycastHit>& hits) const;
  // The Button or Toggle that a press at `screenPoint` reaches, or nullptr.
  Component* ControlAt(Vector2 screenPoint) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  // The topmost element hit at the point, or nullptr.
  UIGraphic* TopmostAt(Vector2 screenPoint) const;

  mutable std::vector<UIRaycastHit> scratch_;
  bool pressing_ = false;
  bool dragging_ = false;
  Vector2 pressAt_;
  Vector2 lastAt_;
  Ref<Component> pressed_;
  Ref<ScrollView> scroll_;
};

}  // namespace engine
