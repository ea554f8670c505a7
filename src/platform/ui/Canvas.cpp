#include "platform/ui/Canvas.h"

#include "platform/scene/Engine.h"
#include "platform/ui/LayoutRect.h"

namespace engine {

Canvas* Canvas::Of(const SceneObject& object) {
  for (const SceneObject* o = &object; o; o = o->Parent()) {
    // A disabled canvas is passed over and the search goes on upwards.
    if (auto* c = o->GetComponent<Canvas>(); c && c->Enabled()) return c;
  }
  return nullptr;
}

void Canvas::Place() {
  SceneObject& o = Object();
  if (o.Parent()) return;  // a nested canvas lies where its parent puts it
  const Engine& e = GetEngine();
  const int w = e.ScreenWidth(), h = e.ScreenHeight();
  if (placedWidth_ > 0 && (w != placedWidth_ || h != placedHeight_)) {
    // The canvas's own rectangle in the screen that was and in the screen that is.
    auto rectFor = [&](int sw, int sh) {
      const Rect screen{0, 0, static_cast<float>(sw), static_cast<float>(sh)};
      if (const auto* r = o.GetComponent<LayoutRect>()) return r->LocalRectIn(screen);
      return Rect{-screen.width * 0.5f, -screen.height * 0.5f, screen.width, screen.height};
    };
    LayoutRect::FollowResize(o, rectFor(placedWidth_, placedHeight_), rectFor(w, h));
  }
  placedWidth_ = w;
  placedHeight_ = h;
  o.SetLocalPosition({static_cast<float>(w) * 0.5f, static_cast<float>(h) * 0.5f, 0});
  o.SetLocalRotation(Quaternion::Identity());
  o.SetLocalScale(Vector3::One());
}

}  // namespace engine
