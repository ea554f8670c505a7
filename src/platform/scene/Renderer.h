// A renderer: draws its object with a material.
//
// sharedMaterial is the authored material (a resource, possibly shared by many renderers);
// GetMaterial() is this renderer's own instance, copied from the shared one on first use (a
// default material with the built-in diffuse shader when there is none) and changed without
// touching any other renderer. Made by scene files or code, owned by its object.
#pragma once

#include <optional>

#include "platform/scene/Component.h"
#include "platform/scene/Material.h"

namespace engine {

class Renderer : public Component {
 public:
  MaterialPtr sharedMaterial;

  Material& GetMaterial();
  bool HasMaterialInstance() const { return instance_.has_value(); }
  // What a drawing reads: the own instance once made, else the shared material (may be null).
  const Material* CurrentMaterial() const { return instance_ ? &*instance_ : sharedMaterial.get(); }

 private:
  std::optional<Material> instance_;
};

}  // namespace engine
