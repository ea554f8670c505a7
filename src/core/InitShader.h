// Gives the material of its object's renderer (the renderer's own instance) a shader chosen by
// name, at start. A name that no shader has leaves the material as it is. Made by scene files.
#pragma once

#include <string>

#include "platform/scene/Component.h"
#include "platform/scene/Shader.h"

namespace guide {

class InitShader : public engine::Component {
 public:
  std::string shaderName = engine::kCutoutDiffuseShader;

 protected:
  void OnStart() override;
};

}  // namespace guide
