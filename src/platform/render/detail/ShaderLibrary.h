// The GLSL programs behind the shader names the scenes use: the built-in diffuse, transparent
// cut-out diffuse and unlit shaders for meshes, and "Custom/NegativeGrayscale", a post-process
// pass over the picture that reads the material floats "_TouchX" and "_TouchY"; and the
// metallic-roughness program of meshes that carry such a material (a model's glTF surface).
//
// A material's floats reach the program as uniforms of the same names. A name without a
// program of its own draws with the diffuse program (and a warning, once per name). Not the
// Shader resource type (Shader.h), which only names a shader. Made by the SceneRenderer,
// which compiles every program when it starts.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/render/detail/GlProgram.h"

namespace engine {

inline constexpr const char* kNegativeGrayscaleShader = "Custom/NegativeGrayscale";

class ShaderLibrary {
 public:
  enum class Kind { Mesh, PostProcess };
  struct Entry {
    GlProgram program;
    Kind kind = Kind::Mesh;
    bool cutout = false;
    bool lit = true;
  };

  // Compiles every program; an error names the program that failed.
  static Result<std::unique_ptr<ShaderLibrary>> Build();

  // The program of a shader name (the diffuse one for a name it does not know).
  const Entry& Get(std::string_view name);
  bool Has(std::string_view name) const { return entries_.find(name) != entries_.end(); }
  bool IsPostProcess(std::string_view name) const;
  // The program of a post-process shader; the name must be one (IsPostProcess).
  const GlProgram& PostProgram(std::string_view name) const;
  std::set<std::string> Names() const;
  // The metallic-roughness program of models' surfaces (MeshData's material), named by no scene.
  const GlProgram& MaterialProgram() const { return material_; }

 private:
  std::map<std::string, Entry, std::less<>> entries_;
  std::set<std::string, std::less<>> warned_;
  GlProgram material_;
};

}  // namespace engine
