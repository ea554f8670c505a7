// A shader: a named program that draws materials. The app only refers to shaders by name and
// hands them to materials; what a shader computes is content, not code of this system.
//
// Shader::Find looks a name up in the resource store first, then among the engine's built-in
// shaders. Shaders are immutable and shared; scene fields of type ShaderPtr take a shader's
// name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/scene/ComponentRegistry.h"

namespace engine {

class Engine;

struct Shader {
  std::string name;

  static std::shared_ptr<const Shader> Find(const Engine& engine, std::string_view name);
};

using ShaderPtr = std::shared_ptr<const Shader>;

// Names of the built-in shaders.
inline constexpr const char* kDiffuseShader = "Builtin/Diffuse";
inline constexpr const char* kCutoutDiffuseShader = "Builtin/Transparent Cutout Diffuse";
inline constexpr const char* kUnlitShader = "Builtin/Unlit";

template <>
struct FieldCodec<ShaderPtr> {
  static ShaderPtr Decode(const Value& v, LoadContext& ctx);
};

}  // namespace engine
