// Registers the AR scene's controllers (UIControl, GesturesLogin, InitWebViewerBoder,
// FrameAnimation, TriggerSound) with a component registry, so that scene files can use them.
#pragma once

namespace engine {
class ComponentRegistry;
}

namespace guide {

void RegisterUiComponents(engine::ComponentRegistry& registry);

}  // namespace guide
