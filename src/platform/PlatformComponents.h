// Registers the engine's own component types (cameras, controls, ...) with a registry, so that
// scene files can name them.
#pragma once

namespace engine {

class ComponentRegistry;

void RegisterPlatformComponents(ComponentRegistry& registry);

}  // namespace engine
