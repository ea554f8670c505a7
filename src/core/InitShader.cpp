/*
 * Replaces the shader of the object's renderer at start, looked up by shaderName; without a
 * renderer nothing happens, and an unknown name logs a warning and leaves the material unchanged.
 */
#include "core/InitShader.h"

#include "platform/scene/Engine.h"
#include "platform/scene/Renderer.h"

namespace guide {

void InitShader::OnStart() {
  engine::Renderer* renderer = Object().GetComponent<engine::Renderer>();
  if (!renderer) return;
  engine::ShaderPtr shader = engine::Shader::Find(GetEngine(), shaderName);
  if (!shader) {
    engine::LogWarning("InitShader on " + Object().Path() + ": no shader named \"" + shaderName + "\"");
    return;
  }
  renderer->GetMaterial().SetShader(std::move(shader));
}

}  // namespace guide
