// A linked GLSL ES 3.00 program with its uniform locations looked up by name.
//
// Not a shader of the scene (Shader.h names those; ShaderLibrary.h maps the names to these
// programs). Made by ShaderLibrary and the renderer's own passes in a current context, which
// must still be current when it is destroyed.
#pragma once

#include <GLES3/gl3.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace engine {

class GlProgram {
 public:
  GlProgram() = default;
  ~GlProgram();
  GlProgram(GlProgram&& other) noexcept;
  GlProgram& operator=(GlProgram&& other) noexcept;
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  // Compiles and links; the error names the program and carries the compiler's log.
  static Result<GlProgram> Build(const std::string& name, const char* vertexSource, const char* fragmentSource);

  GLuint Id() const { return id_; }
  void Use() const { glUseProgram(id_); }
  // -1 for a uniform the program does not have (setting it is then a no-op in GL).
  GLint Uniform(std::string_view name) const;

 private:
  GLuint id_ = 0;
  mutable std::map<std::string, GLint, std::less<>> uniforms_;
};

}  // namespace engine
