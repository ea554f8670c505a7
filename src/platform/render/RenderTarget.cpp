/*
 * Holds an offscreen framebuffer with a colour texture and a depth buffer, and copies its pixels
 * out top row first. Resize has to succeed before Framebuffer gives anything but 0; ReadPixels
 * then reads what was drawn at that size. The GL calls need a current context.
 */
#include "platform/render/RenderTarget.h"

#include <GLES3/gl3.h>

#include <cstring>
#include <string>

#include "platform/render/detail/GlObject.h"

namespace engine {

struct RenderTarget::Buffers {
  GlFramebuffer fbo;
  GlTexture color;
  GlRenderbuffer depth;
};

// Both are defined here, where Buffers is complete, because the unique_ptr needs the whole type to
// delete it.
RenderTarget::RenderTarget() = default;
RenderTarget::~RenderTarget() = default;

unsigned int RenderTarget::Framebuffer() const { return gl_ ? gl_->fbo.Id() : 0; }
unsigned int RenderTarget::ColorTexture() const { return gl_ ? gl_->color.Id() : 0; }

Status RenderTarget::Resize(int width, int height) {
  if (width == width_ && height == height_ && gl_) return Status::Ok();
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
    return Error{"a frame of " + std::to_string(width) + "x" + std::to_string(height) + " pixels cannot be rendered"};
  }
  // The old buffers go before the new ones are made, so the two do not take memory together; if
  // the new ones fail, the target is left empty at 0 x 0. A size refused above leaves the old
  // buffers in place.
  gl_.reset();
  width_ = height_ = 0;
  auto gl = std::make_unique<Buffers>();
  gl->color = MakeTexture2D(GL_RGBA8, width, height, GL_RGBA, nullptr);
  gl->depth = GlRenderbuffer::Make();
  glBindRenderbuffer(GL_RENDERBUFFER, gl->depth.Id());
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  gl->fbo = GlFramebuffer::Make();
  glBindFramebuffer(GL_FRAMEBUFFER, gl->fbo.Id());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->color.Id(), 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gl->depth.Id());
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    return Error{"the frame buffer is incomplete (status 0x" + std::to_string(status) + ")"};
  }
  gl_ = std::move(gl);
  width_ = width;
  height_ = height;
  return Status::Ok();
}

void RenderTarget::ReadPixels(FrameImage& out) const {
  out.width = width_;
  out.height = height_;
  const size_t row = static_cast<size_t>(width_) * 4;
  out.rgba.resize(row * static_cast<size_t>(height_));
  // The target stays bound as GL_FRAMEBUFFER after the read.
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
  // GL's rows run from the bottom; pictures' from the top.
  std::vector<uint8_t> tmp(row);
  // Swaps rows in pairs from the outside: of 5 rows, 0 with 4, then 1 with 3, and the middle one
  // stays.
  for (int y = 0; y < height_ / 2; ++y) {
    uint8_t* a = out.rgba.data() + static_cast<size_t>(y) * row;
    uint8_t* b = out.rgba.data() + static_cast<size_t>(height_ - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
}

}  // namespace engine
