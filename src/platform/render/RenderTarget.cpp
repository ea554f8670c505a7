/*
 * Owns the GL objects of an offscreen frame and copies its colours back to memory. Resize has to
 * succeed before the framebuffer can be drawn into or read, and a non-zero fbo_ with matching
 * sizes marks that state. Every call that creates, frees or reads needs a current GL context.
 */
#include "platform/render/RenderTarget.h"

#include <GLES3/gl3.h>

#include <cstring>
#include <string>

namespace engine {

RenderTarget::~RenderTarget() { Release(); }

void RenderTarget::Release() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (color_) glDeleteTextures(1, &color_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
  // Zeroed ids and sizes make a second Release do nothing and keep Resize from taking its early
  // exit.
  fbo_ = color_ = depth_ = 0;
  width_ = height_ = 0;
}

Status RenderTarget::Resize(int width, int height) {
  if (width == width_ && height == height_ && fbo_) return Status::Ok();
  // Checked before Release, so a refused size leaves the earlier buffers usable.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
    return Error{"a frame of " + std::to_string(width) + "x" + std::to_string(height) + " pixels cannot be rendered"};
  }
  Release();
  glGenTextures(1, &color_);
  glBindTexture(GL_TEXTURE_2D, color_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // The sizes are recorded only on success. After this failure everything is zero, and the next
    // Resize starts afresh even for the same size.
    Release();
    return Error{"the frame buffer is incomplete (status 0x" + std::to_string(status) + ")"};
  }
  width_ = width;
  height_ = height;
  return Status::Ok();
}

void RenderTarget::ReadPixels(FrameImage& out) const {
  out.width = width_;
  out.height = height_;
  const size_t row = static_cast<size_t>(width_) * 4;
  out.rgba.resize(row * static_cast<size_t>(height_));
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
  // GL's rows run from the bottom; pictures' from the top.
  std::vector<uint8_t> tmp(row);
  // Swaps rows from both ends towards the middle. With 5 rows it swaps 0 with 4 and 1 with 3, and
  // row 2 stays where it is.
  for (int y = 0; y < height_ / 2; ++y) {
    uint8_t* a = out.rgba.data() + static_cast<size_t>(y) * row;
    uint8_t* b = out.rgba.data() + static_cast<size_t>(height_ - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
}

}  // namespace engine
