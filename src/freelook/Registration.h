// Registers the free-look camera components (KThirdPersonView, GestureLogic, ViewModeControllor)
// with a component registry, so that scene files can use them.
#pragma once

namespace engine {
class ComponentRegistry;
}

namespace guide {

void RegisterFreeLookComponents(engine::ComponentRegistry& registry);

}  // namespace guide
