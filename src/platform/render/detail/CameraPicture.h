// The camera frame behind everything: the frame's pixels sent to a texture as they came (RGBA,
// or BGR as a video decoder gives them, three bytes a pixel), once per frame (by its index),
// and drawn over the whole screen, cropped to the screen's aspect, by a program that reads the
// colours in the frame's order: the colour conversion is the GPU's. Opaque, so it is drawn
// without blending.
//
// Not a camera (CameraView.h says what it sees). Made and owned by DrawPass with a current GL
// context.
#pragma once

#include <cstdint>

#include "platform/render/CameraView.h"
#include "platform/render/detail/DrawList.h"
#include "platform/render/detail/GlObject.h"
#include "platform/render/detail/GlProgram.h"

namespace engine {

class CameraPicture {
 public:
  CameraPicture();

  // Draws `frame` (usable) over the bound framebuffer, which shows a screen of `size`.
  void Draw(const CameraImage& frame, const FrameSize& size, int* drawCalls);
  // Frames sent to the GPU so far.
  int64_t Uploads() const { return uploads_; }

 private:
  GlProgram rgba_, bgr_;
  GlTexture texture_;
  GlVertexArray vao_;
  int width_ = 0, height_ = 0;
  CameraImage::Layout layout_ = CameraImage::Layout::Rgba;
  int64_t index_ = -1;
  const void* pixels_ = nullptr;
  int64_t uploads_ = 0;
};

}  // namespace engine
