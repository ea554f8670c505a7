/*
 * Resolves shader names for code and for scene fields. The resource store is asked first, so a
 * stored shader named like a built-in one replaces it. In a field, null means no shader, while an
 * unknown name fails the load.
 */
#include "platform/scene/Shader.h"

#include <array>

#include "platform/scene/Engine.h"

namespace engine {

ShaderPtr Shader::Find(const Engine& engine, std::string_view name) {
  if (auto found = const_cast<Engine&>(engine).GetResources().Find<Shader>(name)) return found;
  // Created once, on the first name the store lacks, and then shared by all engines.
  static const std::array<ShaderPtr, 3> builtins = {
      std::make_shared<const Shader>(Shader{kDiffuseShader}),
      std::make_shared<const Shader>(Shader{kCutoutDiffuseShader}),
      std::make_shared<const Shader>(Shader{kUnlitShader}),
  };
  for (const auto& s : builtins) {
    if (s->name == name) return s;
  }
  return nullptr;
}

ShaderPtr FieldCodec<ShaderPtr>::Decode(const Value& v, LoadContext& ctx) {
  if (v.IsNull()) return nullptr;
  if (!v.IsString()) ctx.Fail("expected a shader name, found " + std::string(Value::TypeName(v.type())));
  auto found = Shader::Find(ctx.GetEngine(), v.AsString());
  if (!found) ctx.Fail("no shader named \"" + v.AsString() + "\"");
  return found;
}

}  // namespace engine
