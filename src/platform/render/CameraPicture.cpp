/*
 * Keeps the latest camera frame in one texture and draws it over the whole screen, cropped so that
 * it is never stretched. Draw sends pixels again only when the frame's size, layout, index or
 * pixel address differs from what it last recorded, then picks the program by channel order and
 * draws one strip of four vertices. The frame must be usable, because its pixel pointer is
 * followed without a check.
 */
#include "platform/render/detail/CameraPicture.h"

#include <cassert>

namespace engine {

namespace {

// A quad over the whole screen from the vertex's number, with the picture's crop.
const char* kVertex = R"(#version 300 es
uniform vec4 uCrop;
out vec2 vUv;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  vUv = vec2(mix(uCrop.x, uCrop.z, corner.x), mix(uCrop.w, uCrop.y, corner.y));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";

const char* kRgbaFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
uniform sampler2D uPicture;
out vec4 outColor;
void main() { outColor = vec4(texture(uPicture, vUv).rgb, 1.0); })";

// The texture holds the frame's bytes as they came: blue in its first channel.
const char* kBgrFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
uniform sampler2D uPicture;
out vec4 outColor;
void main() { outColor = vec4(texture(uPicture, vUv).bgr, 1.0); })";

}  // namespace

CameraPicture::CameraPicture() {
  auto rgba = GlProgram::Build("render/CameraRgba", kVertex, kRgbaFragment);
  auto bgr = GlProgram::Build("render/CameraBgr", kVertex, kBgrFragment);
  assert(rgba.ok() && bgr.ok() && "the camera picture's programs are part of the renderer and must compile");
  rgba_ = std::move(*rgba);
  bgr_ = std::move(*bgr);
  // It stays without attributes: the vertex shader works from gl_VertexID alone, and an array of
  // its own keeps other code's attribute setup out of this draw.
  vao_ = GlVertexArray::Make();
}

void CameraPicture::Draw(const CameraImage& frame, const FrameSize& f, int* drawCalls) {
  const bool bgr = frame.layout == CameraImage::Layout::Bgr;
  const GLenum format = bgr ? GL_RGB : GL_RGBA;
  // A new size or layout needs new storage, which glTexSubImage2D cannot give; the first frame
  // comes this way too.
  if (!texture_ || frame.width != width_ || frame.height != height_ || frame.layout != layout_) {
    texture_ = MakeTexture2D(bgr ? GL_RGB8 : GL_RGBA8, frame.width, frame.height, format, frame.pixels->data());
    width_ = frame.width, height_ = frame.height, layout_ = frame.layout;
    index_ = frame.index, pixels_ = frame.pixels->data();
    ++uploads_;
  } else if (frame.index != index_ || frame.pixels->data() != pixels_) {
    glBindTexture(GL_TEXTURE_2D, texture_.Id());
    // Bgr rows need not be a multiple of four bytes: 641 pixels take 1923, and the default
    // alignment of 4 would read each following row from the wrong place.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, format, GL_UNSIGNED_BYTE, frame.pixels->data());
    index_ = frame.index, pixels_ = frame.pixels->data();
    ++uploads_;
  }
  // The camera frame fills the screen, cropped to its aspect.
  const float screenAspect = static_cast<float>(f.screenW) / static_cast<float>(f.screenH);
  const float picAspect = static_cast<float>(frame.width) / static_cast<float>(frame.height);
  float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
  // The longer side loses equal strips at both ends. A 1920x1080 picture on a 1080x1920 screen has
  // k = 0.5625 / 1.778 = 0.316, so u runs from 0.342 to 0.658 and v stays whole.
  if (picAspect > screenAspect) {
    const float k = screenAspect / picAspect;
    u0 = (1 - k) / 2, u1 = 1 - u0;
  } else {
    const float k = picAspect / screenAspect;
    v0 = (1 - k) / 2, v1 = 1 - v0;
  }
  const GlProgram& program = bgr ? bgr_ : rgba_;
  program.Use();
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_.Id());
  glUniform1i(program.Uniform("uPicture"), 0);
  // v0 is the picture's top, as its first row is uploaded first; the shader therefore gives v1 to
  // the bottom corners.
  glUniform4f(program.Uniform("uCrop"), u0, v0, u1, v1);
  glBindVertexArray(vao_.Id());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  if (drawCalls) ++*drawCalls;
}

}  // namespace engine
