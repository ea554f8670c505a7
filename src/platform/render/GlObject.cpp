/*
 * Makes a 2D texture with 8-bit channels and linear filtering, and leaves it bound. Null pixels
 * reserve storage without filling it.
 */
#include "platform/render/detail/GlObject.h"

namespace engine {

GlTexture MakeTexture2D(GLint internalFormat, int width, int height, GLenum format, const void* pixels,
                        bool wrapSideways) {
  GlTexture t = GlTexture::Make();
  glBindTexture(GL_TEXTURE_2D, t.Id());
  // Rows are taken as tightly packed, whatever their width.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  // Only level 0 is filled; the default filter expects mipmaps, and the texture would count as
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapSideways ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

}  // namespace engine
