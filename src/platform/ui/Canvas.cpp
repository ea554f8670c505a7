/*
 * Finds the canvas an object belongs to and keeps a root canvas centred on the screen.
 */
#include "platform/ui/Canvas.h"

#include "platform/scene/Engine.h"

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
  // A 1920 by 1080 screen gives (960, 540).
  o.SetLocalPosition({static_cast<float>(e.ScreenWidth()) * 0.5f, static_cast<float>(e.ScreenHeight()) * 0.5f, 0});
  o.SetLocalRotation(Quaternion::Identity());
  o.SetLocalScale(Vector3::One());
}

}  // namespace engine
