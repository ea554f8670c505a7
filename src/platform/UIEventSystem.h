// The UI event system: the ray cast of a screen point against the UI elements that take ray
// casts (UIGraphic.h), which answers whether the pointer is over the UI.
//
// One scene has one; the current one is the first enabled on an active object. Hits come
// topmost first: a canvas of higher sortingOrder first, then within one canvas the element
// drawn last (later in scene order). Made by scene files or code, owned by its object.
#pragma once

#include <vector>

#include "platform/Component.h"
#include "platform/Vector.h"

namespace engine {

class UIGraphic;

struct UIRaycastHit {
  UIGraphic* graphic = nullptr;
  int sortingOrder = 0;
  int order = 0;  // scene order of the element
};

class UIEventSystem : public Component {
 public:
  static UIEventSystem* Current();

  // Appends the hits at `screenPoint` (pixels, origin bottom left) to `hits`, topmost first.
  void RaycastAll(Vector2 screenPoint, std::vector<UIRaycastHit>& hits) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace engine
