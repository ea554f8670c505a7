/*
 * Changes a material's shader and float values and reports each change to the trace of the current
 * engine; without a current engine the change is made silently. Setting what is already held
 * returns before the trace.
 */
#include "platform/scene/Material.h"

#include "platform/scene/Engine.h"

namespace engine {

void Material::SetShader(ShaderPtr shader) {
  if (shader == shader_) return;
  shader_ = std::move(shader);
  if (Engine* e = Engine::Current()) {
    e->GetTrace().Emit(kinds::kMaterialShader,
                       {TraceField("material", name_), TraceField("shader", shader_ ? shader_->name : std::string())});
  }
}

void Material::SetFloat(std::string_view property, float value) {
  auto it = floats_.find(property);
  if (it == floats_.end()) {
    // A first value is reported even when it equals the fallback GetFloat returned until now, such
    // as 0.
    it = floats_.emplace(std::string(property), value).first;
  } else if (it->second == value) {
    return;
  } else {
    it->second = value;
  }
  if (Engine* e = Engine::Current()) {
    e->GetTrace().Emit(kinds::kMaterialFloat, {TraceField("material", name_), TraceField("property", it->first),
                                               TraceField::Number("value", value)});
  }
}

float Material::GetFloat(std::string_view property, float fallback) const {
  auto it = floats_.find(property);
  return it == floats_.end() ? fallback : it->second;
}

}  // namespace engine
