#include "platform/ui/Button.h"

#include "platform/scene/Engine.h"

namespace engine {

void Button::Press() {
  if (!interactable || !IsActiveAndEnabled()) return;
  GetEngine().GetTrace().Emit(kinds::kUiPress, {TraceField("control", Object().Path())});
  // A copy: a bound operation may destroy this button or rebind it.
  const auto bindings = onClick;
  const ControlEvent event{&Object(), false};
  for (const auto& b : bindings) b.Invoke(event);
}

}  // namespace engine
