/*
 * Builds a linked GL program from two shader sources and owns its id. Build compiles both stages,
 * links them and returns either the program or the driver's log as an error. Uniform then looks up
 * locations by name and remembers them. The GL calls need the owning context to be current,
 * including the delete in the destructor.
 */
#include "platform/render/detail/GlProgram.h"

#include <utility>
#include <vector>

namespace engine {

namespace {

Result<GLuint> Compile(const std::string& name, GLenum kind, const char* source) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  GLint length = 0;
  glGetShaderiv(s, GL_INFO_LOG_LENGTH, &length);
  // At least one byte, so that an empty log still reads as a terminated string.
  std::vector<char> log(static_cast<size_t>(length > 1 ? length : 1));
  glGetShaderInfoLog(s, static_cast<GLsizei>(log.size()), nullptr, log.data());
  glDeleteShader(s);
  return Error{"shader \"" + name + "\": the " + (kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
               " stage does not compile: " + std::string(log.data())};
}

}  // namespace

GlProgram::~GlProgram() {
  if (id_) glDeleteProgram(id_);
}

// The source is left with id 0, so its destructor deletes nothing; the cached locations move along
// because they belong to that program.
GlProgram::GlProgram(GlProgram&& other) noexcept
    : id_(std::exchange(other.id_, 0)), uniforms_(std::move(other.uniforms_)) {}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept {
  if (this != &other) {
    if (id_) glDeleteProgram(id_);
    id_ = std::exchange(other.id_, 0);
    uniforms_ = std::move(other.uniforms_);
  }
  return *this;
}

Result<GlProgram> GlProgram::Build(const std::string& name, const char* vertexSource, const char* fragmentSource) {
  auto vs = Compile(name, GL_VERTEX_SHADER, vertexSource);
  if (!vs) return Error{vs.error()};
  auto fs = Compile(name, GL_FRAGMENT_SHADER, fragmentSource);
  if (!fs) {
    glDeleteShader(*vs);
    return Error{fs.error()};
  }
  GLuint id = glCreateProgram();
  glAttachShader(id, *vs);
  glAttachShader(id, *fs);
  glLinkProgram(id);
  // Attached shaders are only marked for deletion here, and go when the program is deleted.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length > 1 ? length : 1));
    glGetProgramInfoLog(id, static_cast<GLsizei>(log.size()), nullptr, log.data());
    glDeleteProgram(id);
    return Error{"shader \"" + name + "\" does not link: " + std::string(log.data())};
  }
  GlProgram p;
  p.id_ = id;
  return p;
}

GLint GlProgram::Uniform(std::string_view name) const {
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) return it->second;
  const std::string key(name);
  const GLint loc = glGetUniformLocation(id_, key.c_str());
  // A name that is not found is cached too, as -1, which the glUniform calls silently ignore.
  uniforms_.emplace(key, loc);
  return loc;
}

}  // namespace engine
