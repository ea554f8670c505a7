// An offscreen framebuffer the renderer draws a frame into: an RGBA colour texture and a depth
// buffer of one size, and the read-back of its pixels.
//
// Not a window: a window backend draws into its own framebuffer and hands its id to the
// renderer instead (SceneRenderer::Render takes any framebuffer id). Made and destroyed with a
// current GL context by whoever renders.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Result.h"

namespace engine {

// An 8-bit RGBA picture, rows from the top.
struct FrameImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* At(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  }
};

class RenderTarget {
 public:
  RenderTarget();
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // (Re)allocates the buffers at this size; nothing when the size is unchanged.
  Status Resize(int width, int height);
  unsigned int Framebuffer() const;
  unsigned int ColorTexture() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Reads the colour buffer into `out` (rows from the top, as pictures are stored).
  void ReadPixels(FrameImage& out) const;

 private:
  struct Buffers;
  std::unique_ptr<Buffers> gl_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace engine
