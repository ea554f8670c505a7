/*
 * Makes a renderer's private material on the first request and returns that same one afterwards,
 * so later changes to sharedMaterial no longer reach it.
 */
#include "platform/scene/Renderer.h"

#include "platform/scene/Engine.h"

namespace engine {

Material& Renderer::GetMaterial() {
  if (!instance_) {
    if (sharedMaterial) {
      instance_.emplace(*sharedMaterial);
      instance_->SetName(sharedMaterial->Name() + " (Instance)");
    } else {
      instance_.emplace(Object().Name() + " (Instance)", Shader::Find(GetEngine(), kDiffuseShader));
    }
  }
  return *instance_;
}

}  // namespace engine
