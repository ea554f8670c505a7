// Registers the asset-delivery component types (LoadAsset, MeLoadBundle) with their fields and
// public operations, so that scene files can name them.
#pragma once

namespace engine {
class ComponentRegistry;
}

namespace guide {

void RegisterAssetComponents(engine::ComponentRegistry& registry);

}  // namespace guide
