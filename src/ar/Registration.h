// Registers the component types of AR tracking and model presentation (the tracking handler,
// ModelAppear and its family, the camera fly-to) with a registry, with
// their authored fields and public operations, so that scene files and templates can use them.
#pragma once

namespace engine {
class ComponentRegistry;
}

namespace guide {

void RegisterArComponents(engine::ComponentRegistry& registry);

}  // namespace guide
