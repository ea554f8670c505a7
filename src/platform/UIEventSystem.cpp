/*
 * Keeps the list of enabled event systems and ray casts a screen point against the scene's
 * graphics. OnEnable and OnDisable maintain the list, which all engines share, and Current picks
 * from it by engine. RaycastAll collects hits in scene order, then sorts them topmost first.
 */
#include "platform/UIEventSystem.h"

#include <algorithm>

#include "platform/Canvas.h"
#include "platform/Engine.h"
#include "platform/UIGraphic.h"

namespace engine {

namespace {
std::vector<UIEventSystem*>& EnabledSystems() {
  static std::vector<UIEventSystem*> systems;
  return systems;
}
}  // namespace

void UIEventSystem::OnEnable() { EnabledSystems().push_back(this); }

void UIEventSystem::OnDisable() { std::erase(EnabledSystems(), this); }

UIEventSystem* UIEventSystem::Current() {
  Engine* e = Engine::Current();
  for (UIEventSystem* s : EnabledSystems()) {
    if (&s->GetEngine() == e) return s;
  }
  return nullptr;
}

void UIEventSystem::RaycastAll(Vector2 screenPoint, std::vector<UIRaycastHit>& hits) const {
  const size_t first = hits.size();
  // Inactive objects are numbered too, so order is the place in the whole scene walk.
  int order = 0;
  GetEngine().ForEachObject([&](SceneObject& o) {
    ++order;
    if (!o.ActiveInHierarchy()) return;
    for (size_t i = 0; i < o.ComponentCount(); ++i) {
      auto* g = dynamic_cast<UIGraphic*>(o.ComponentAt(i));
      if (!g || !g->IsAlive() || !g->TakesRaycastAt(screenPoint)) continue;
      // TakesRaycastAt has already made sure that there is a canvas, so the result can be
      // dereferenced.
      hits.push_back({g, Canvas::Of(o)->sortingOrder, order});
      // One hit per object, even if it carries several graphics.
      break;
    }
  });
  // Sorts only the new hits; what the caller already had stays in front. Canvas 1 with order 2
  // comes before canvas 0 with order 9.
  std::stable_sort(hits.begin() + static_cast<std::ptrdiff_t>(first), hits.end(),
                   [](const UIRaycastHit& a, const UIRaycastHit& b) {
                     return a.sortingOrder != b.sortingOrder ? a.sortingOrder > b.sortingOrder : a.order > b.order;
                   });
}

}  // namespace engine
