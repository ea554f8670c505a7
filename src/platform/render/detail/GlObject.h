// GL object names that delete themselves: a texture, a buffer, a vertex array, a framebuffer
// or a renderbuffer made by Make() and deleted when its owner goes (or Reset), as GlProgram
// does for programs. Move-only, so one name has one owner; an empty one holds 0.
//
// Not a cache and not a binding: whoever owns one binds it. Made and destroyed with the
// context that made it current (GL ES 3.0 and WebGL2 calls only).
#pragma once

#include <GLES3/gl3.h>

#include <cstddef>
#include <utility>

namespace engine {

enum class GlKind { Texture, Buffer, VertexArray, Framebuffer, Renderbuffer };

template <GlKind K>
class GlObject {
 public:
  GlObject() = default;
  ~GlObject() { Reset(); }
  GlObject(GlObject&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  GlObject& operator=(GlObject&& other) noexcept {
    if (this != &other) {
      Reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  GlObject(const GlObject&) = delete;
  GlObject& operator=(const GlObject&) = delete;

  static GlObject Make() {
    GlObject o;
    switch (K) {
      case GlKind::Texture:
        glGenTextures(1, &o.id_);
        break;
      case GlKind::Buffer:
        glGenBuffers(1, &o.id_);
        break;
      case GlKind::VertexArray:
        glGenVertexArrays(1, &o.id_);
        break;
      case GlKind::Framebuffer:
        glGenFramebuffers(1, &o.id_);
        break;
      case GlKind::Renderbuffer:
        glGenRenderbuffers(1, &o.id_);
        break;
    }
    return o;
  }

  GLuint Id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

  void Reset() {
    if (!id_) return;
    switch (K) {
      case GlKind::Texture:
        glDeleteTextures(1, &id_);
        break;
      case GlKind::Buffer:
        glDeleteBuffers(1, &id_);
        break;
      case GlKind::VertexArray:
        glDeleteVertexArrays(1, &id_);
        break;
      case GlKind::Framebuffer:
        glDeleteFramebuffers(1, &id_);
        break;
      case GlKind::Renderbuffer:
        glDeleteRenderbuffers(1, &id_);
        break;
    }
    id_ = 0;
  }

 private:
  GLuint id_ = 0;
};

using GlTexture = GlObject<GlKind::Texture>;
using GlBuffer = GlObject<GlKind::Buffer>;
using GlVertexArray = GlObject<GlKind::VertexArray>;
using GlFramebuffer = GlObject<GlKind::Framebuffer>;
using GlRenderbuffer = GlObject<GlKind::Renderbuffer>;

// A 2D texture of `internalFormat` with linear filtering, clamped (or repeating sideways), its
// pixels (rows from the top, tightly packed, `format` of bytes; null: undefined) uploaded.
GlTexture MakeTexture2D(GLint internalFormat, int width, int height, GLenum format, const void* pixels,
                        bool wrapSideways = false);

// A byte offset into the bound buffer, as GL's vertex and index calls take it: a pointer.
inline const void* GlOffset(size_t bytes) {
  return reinterpret_cast<const void*>(bytes);  // NOLINT(performance-no-int-to-ptr): GL's own convention
}

}  // namespace engine
