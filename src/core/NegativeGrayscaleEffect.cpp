/*
 * Recomputes both floats from nothing but the current input, so a release needs no event: the
 * starting value 2 goes out again.
 */
#include "core/NegativeGrayscaleEffect.h"

#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Renderer.h"

namespace guide {

void NegativeGrayscaleEffect::Update() {
  engine::Renderer* renderer = Object().GetComponent<engine::Renderer>();
  if (!renderer) return;
  engine::Engine& e = GetEngine();
  const engine::Input* input = e.Get<engine::Input>();
  float x = 2;
  float y = 2;
  if (input && input->GetButton(0) && e.ScreenWidth() > 0 && e.ScreenHeight() > 0) {
    const engine::Vector2 p = input->PointerPosition();
    // On a screen 1000 pixels wide, p.x = 750 gives (0.75 - 0.5) * 2 = 0.5.
    x = (p.x / static_cast<float>(e.ScreenWidth()) - 0.5f) * 2;
    y = (p.y / static_cast<float>(e.ScreenHeight()) - 0.5f) * 2;
  }
  engine::Material& m = renderer->GetMaterial();
  m.SetFloat("_TouchX", x);
  m.SetFloat("_TouchY", y);
}

}  // namespace guide
