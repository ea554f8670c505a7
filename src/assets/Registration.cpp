/*
 * Makes both component types known to the registry under their names, with the operations that can
 * be called by name.
 */
#include "assets/Registration.h"

#include "assets/LoadAsset.h"
#include "assets/MeLoadBundle.h"
#include "platform/scene/ComponentRegistry.h"

namespace guide {

void RegisterAssetComponents(engine::ComponentRegistry& registry) {
  registry.Register<LoadAsset>("LoadAsset").Operation("OnStopLoading", &LoadAsset::OnStopLoading);
  // The casts choose among overloads: UnLoadAllBundle without an argument and UnLoadBundle by key.
  registry.Register<MeLoadBundle>("MeLoadBundle")
      .Operation("Clear", &MeLoadBundle::Clear)
      .Operation("UnLoadAllBundle", static_cast<void (MeLoadBundle::*)()>(&MeLoadBundle::UnLoadAllBundle))
      .Operation("UnLoadBundle", static_cast<void (MeLoadBundle::*)(const std::string&)>(&MeLoadBundle::UnLoadBundle));
}

}  // namespace guide
