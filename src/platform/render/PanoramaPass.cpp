/*
 * Draws a rectangle of the screen as a view into an equirectangular picture, seen from the middle
 * of its sphere. Draw turns longitude, latitude and field of view into forward, right and up
 * vectors; the vertex shader spans the rectangle and the fragment shader follows one ray per pixel
 * into the picture. Create has to succeed first, as it builds the program that Draw uses.
 */
#include "platform/render/detail/PanoramaPass.h"

#include <cmath>

namespace engine {

namespace {

const char* kVertex = R"(#version 300 es
uniform vec4 uRect;
out vec2 vLocal;
void main() {
  vec2 corner = vec2(gl_VertexID == 1 || gl_VertexID == 3 ? 1.0 : 0.0, gl_VertexID >= 2 ? 1.0 : 0.0);
  vLocal = corner * 2.0 - 1.0;
  gl_Position = vec4(mix(uRect.xy, uRect.zw, corner), 0.0, 1.0);
})";

// The ray through the point of the rectangle, and where it meets the sphere's picture.
const char* kFragment = R"(#version 300 es
precision highp float;
in vec2 vLocal;
uniform sampler2D uPicture;
uniform vec3 uForward;
uniform vec3 uRight;
uniform vec3 uUp;
out vec4 outColor;
void main() {
  vec3 d = normalize(uForward + vLocal.x * uRight + vLocal.y * uUp);
  float u = atan(d.z, d.x) / 6.28318530718;
  float v = acos(clamp(d.y, -1.0, 1.0)) / 3.14159265359;
  outColor = vec4(texture(uPicture, vec2(fract(u), v)).rgb, 1.0);
})";

struct V3 {
  double x, y, z;
};
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Normal(V3 a) {
  const double n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  // Looking straight up, back is parallel to the vertical axis and their cross product is zero; it
  // is returned as it is instead of being divided by zero.
  return n > 0 ? V3{a.x / n, a.y / n, a.z / n} : a;
}

}  // namespace

Result<std::unique_ptr<PanoramaPass>> PanoramaPass::Create() {
  auto program = GlProgram::Build("panorama", kVertex, kFragment);
  if (!program) return Error{program.error()};
  std::unique_ptr<PanoramaPass> pass(new PanoramaPass());
  pass->program_ = std::move(*program);
  return pass;
}

void PanoramaPass::Draw(GLuint texture, float x0, float y0, float x1, float y1, float aspect, float longitude,
                        float latitude, float fieldOfView, int* drawCalls) const {
  constexpr double kDegree = 3.14159265358979323846 / 180;
  // The viewer's camera looks at the point of the sphere at (longitude, latitude); its right
  // is up x back, its up back x right, as a camera's look-at makes them.
  const double phi = (90.0 - latitude) * kDegree, theta = longitude * kDegree;
  const V3 forward{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
  const V3 back{-forward.x, -forward.y, -forward.z};
  const V3 right = Normal(Cross({0, 1, 0}, back));
  const V3 up = Cross(back, right);
  // Half the view's height at distance 1: 75 degrees give 0.767, and an aspect of 2 makes w 1.535.
  const double h = std::tan(fieldOfView * kDegree / 2), w = h * aspect;
  program_.Use();
  // The picture replaces what lies under it. Blending is still off afterwards, so the next drawing
  // has to set its own.
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(program_.Uniform("uPicture"), 0);
  glUniform4f(program_.Uniform("uRect"), x0, y0, x1, y1);
  glUniform3f(program_.Uniform("uForward"), float(forward.x), float(forward.y), float(forward.z));
  glUniform3f(program_.Uniform("uRight"), float(right.x * w), float(right.y * w), float(right.z * w));
  glUniform3f(program_.Uniform("uUp"), float(up.x * h), float(up.y * h), float(up.z * h));
  glBindVertexArray(0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (drawCalls) ++*drawCalls;
}

}  // namespace engine
