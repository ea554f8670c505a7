// A material: a shader and the values of its properties (floats, by name).
//
// Shared materials are resources (scene fields of type MaterialPtr take a material's name);
// each Renderer makes its own instance from its shared material when it is first asked for
// it, so that changing the instance changes only that renderer. A change of the shader or of a
// float to another value is a trace event ("material.shader", "material.float") of the running
// engine. Setting a float that exists already allocates nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/scene/Shader.h"

namespace engine {

class Material {
 public:
  Material() = default;
  Material(std::string name, ShaderPtr shader) : name_(std::move(name)), shader_(std::move(shader)) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const ShaderPtr& GetShader() const { return shader_; }
  void SetShader(ShaderPtr shader);

  void SetFloat(std::string_view property, float value);
  float GetFloat(std::string_view property, float fallback = 0) const;
  bool HasFloat(std::string_view property) const { return floats_.find(property) != floats_.end(); }
  // Every float by name (what a renderer hands its program).
  const std::map<std::string, float, std::less<>>& Floats() const { return floats_; }

 private:
  std::string name_;
  ShaderPtr shader_;
  std::map<std::string, float, std::less<>> floats_;
};

using MaterialPtr = std::shared_ptr<const Material>;

}  // namespace engine
