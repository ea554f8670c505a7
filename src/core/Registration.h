// Registers the component types of the application core with a registry, with their authored
// fields and public operations, so that scene files can use them.
#pragma once

namespace engine {
class ComponentRegistry;
}

namespace guide {

void RegisterCoreComponents(engine::ComponentRegistry& registry);

}  // namespace guide
