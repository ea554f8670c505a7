// Registers the interaction and camera components (GesturesLogin, CameraFly, KThirdPersonView,
// GestureLogic, ViewModeControllor) with a component registry, so that scene files can use them.
#pragma once

namespace engine {
class ComponentRegistry;
}

namespace guide {

void RegisterInteractionComponents(engine::ComponentRegistry& registry);

}  // namespace guide
