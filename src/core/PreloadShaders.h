// Holds references to shaders named in the scene, so that they are loaded with it. No
// behaviour. Made by scene files.
#pragma once

#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/Shader.h"

namespace guide {

class PreloadShaders : public engine::Component {
 public:
  std::vector<engine::ShaderPtr> shaders;
};

}  // namespace guide
