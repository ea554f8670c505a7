/*
 * Finds the UI element under a screen point and turns the primary button and the wheel into
 * presses, clicks and scrolling. RaycastAll gathers and sorts the hits, TopmostAt takes the first,
 * and ControlAt climbs from it to a control. Update carries one press across frames in pressing_,
 * dragging_, pressed_ and scroll_: it begins on button down, may turn into a drag, and fires at
 * most one control on release.
 */
#include "platform/ui/UIEventSystem.h"

#include <algorithm>

#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIGraphic.h"

namespace engine {

namespace {
std::vector<UIEventSystem*>& EnabledSystems() {
  static std::vector<UIEventSystem*> systems;
  return systems;
}
}  // namespace

void UIEventSystem::OnEnable() { EnabledSystems().push_back(this); }

void UIEventSystem::OnDisable() {
  std::erase(EnabledSystems(), this);
  pressing_ = false;
  pressed_.Reset();
  scroll_.Reset();
}

// The list is shared by all engines, hence the filter. A system switched off and on again joins at
// the back.
UIEventSystem* UIEventSystem::Current() {
  Engine* e = Engine::Current();
  for (UIEventSystem* s : EnabledSystems()) {
    if (&s->GetEngine() == e) return s;
  }
  return nullptr;
}

void UIEventSystem::RaycastAll(Vector2 screenPoint, std::vector<UIRaycastHit>& hits) const {
  // Hits the caller already had stay in front, untouched; only those appended here are sorted.
  const size_t first = hits.size();
  int order = 0;
  GetEngine().ForEachObject([&](SceneObject& o) {
    ++order;
    if (!o.ActiveInHierarchy()) return;
    for (size_t i = 0; i < o.ComponentCount(); ++i) {
      auto* g = dynamic_cast<UIGraphic*>(o.ComponentAt(i));
      if (!g || !g->IsAlive() || !g->TakesRaycastAt(screenPoint)) continue;
      hits.push_back({g, Canvas::Of(o)->sortingOrder, order});
      // One hit per object is enough, however many graphics it carries.
      break;
    }
  });
  std::stable_sort(hits.begin() + static_cast<std::ptrdiff_t>(first), hits.end(),
                   [](const UIRaycastHit& a, const UIRaycastHit& b) {
                     // As (sortingOrder, order), the hits (0,5), (1,2), (0,9) become (1,2), (0,9),
                     // (0,5).
                     return a.sortingOrder != b.sortingOrder ? a.sortingOrder > b.sortingOrder : a.order > b.order;
                   });
}

UIGraphic* UIEventSystem::TopmostAt(Vector2 screenPoint) const {
  scratch_.clear();
  RaycastAll(screenPoint, scratch_);
  return scratch_.empty() ? nullptr : scratch_.front().graphic;
}

Component* UIEventSystem::ControlAt(Vector2 screenPoint) const {
  UIGraphic* top = TopmostAt(screenPoint);
  if (!top) return nullptr;
  for (const SceneObject* o = &top->Object(); o; o = o->Parent()) {
    // On an object that has both, the Button wins.
    if (auto* b = o->GetComponent<Button>()) return b;
    if (auto* t = o->GetComponent<Toggle>()) return t;
  }
  return nullptr;
}

void UIEventSystem::Update() {
  const Input* input = GetEngine().Get<Input>();
  if (!input) return;
  const Vector2 at = input->PointerPosition();
  // The wheel is ignored during a press, so it cannot compete with a drag. With wheelStep 90, a
  // delta of -1 scrolls by +90 vertically.
  if (const float notches = input->ScrollDelta(); notches != 0 && !pressing_) {
    UIGraphic* top = TopmostAt(at);
    if (ScrollView* s = top ? ScrollView::Of(top->Object()) : nullptr) s->ScrollBy({0, -notches * wheelStep});
  }
  if (input->GetButtonDown(0)) {
    pressing_ = true;
    dragging_ = false;
    pressAt_ = lastAt_ = at;
    pressed_ = ControlAt(at);
    UIGraphic* top = TopmostAt(at);
    scroll_ = top ? ScrollView::Of(top->Object()) : nullptr;
  }
  if (!pressing_) return;
  if (!dragging_ && scroll_ && (at - pressAt_).Magnitude() > dragThreshold) {
    dragging_ = true;
    // The first drag step counts from the press point: pressed at y 100 and now at 112 with a
    // threshold of 10, the view moves 12, not 2.
    lastAt_ = pressAt_;
  }
  if (dragging_) {
    if (ScrollView* s = scroll_.Get()) s->ScrollBy(at - lastAt_);
    lastAt_ = at;
  }
  if (!input->GetButtonUp(0)) {
    if (input->GetButton(0)) return;
    // The button went up while nobody looked (the system was off): the press is void.
    pressing_ = false;
    pressed_.Reset();
    scroll_.Reset();
    return;
  }
  // The press is cleared before the control fires, so whatever Press or Click sets off finds no
  // press under way.
  pressing_ = false;
  Ref<Component> pressed = pressed_;
  pressed_.Reset();
  scroll_.Reset();
  if (dragging_ || !pressed || ControlAt(at) != pressed.Get()) return;
  if (auto* b = dynamic_cast<Button*>(pressed.Get())) {
    b->Press();
  } else if (auto* t = dynamic_cast<Toggle*>(pressed.Get())) {
    t->Click();
  }
}

}  // namespace engine
