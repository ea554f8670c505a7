/*
 * Collects coloured, textured quads as triangles on the CPU and sends each run of quads that share
 * texture, blend mode and transform in one draw call. A change to any of the three first flushes
 * what is pending, so quads reach the screen in the order they were added. Callers start with
 * Begin, choose a texture, add quads and must finish with Flush, as the destructor does not send
 * what is left.
 */
#include "platform/render/detail/SpriteBatch.h"

#include <cassert>
#include <cstddef>

namespace engine {

namespace {

const char* kVertex = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uTransform;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uTransform * vec4(aPos, 1.0);
})";

const char* kFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 outColor;
void main() { outColor = texture(uTexture, vUv) * vColor; })";

}  // namespace

SpriteBatch::SpriteBatch() {
  auto p = GlProgram::Build("render/Batch", kVertex, kFragment);
  assert(p.ok() && "the batch program is part of the renderer and must compile");
  program_ = std::move(*p);
  vao_ = GlVertexArray::Make();
  vbo_ = GlBuffer::Make();
  glBindVertexArray(vao_.Id());
  // The vertex array records, with each attribute pointer, the buffer bound at that moment, so
  // vbo_ has to be bound before the pointers are set. Locations 0, 1 and 2 match kVertex.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.Id());
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(BatchVertex), GlOffset(offsetof(BatchVertex, x)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(BatchVertex), GlOffset(offsetof(BatchVertex, u)));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(BatchVertex), GlOffset(offsetof(BatchVertex, r)));
  glBindVertexArray(0);
  // Room for 4096 quads of six vertices; Flush clears the vector but keeps its storage.
  vertices_.reserve(size_t{6} * 4096);
}

SpriteBatch::~SpriteBatch() = default;

// Pending quads belong to the old transform and the old counter, so they go out first. drawCalls
// may be null; otherwise it is kept and must stay valid until the next Begin.
void SpriteBatch::Begin(const Matrix4& transform, int* drawCalls) {
  Flush();
  transform_ = transform;
  drawCalls_ = drawCalls;
}

void SpriteBatch::SetTexture(GLuint texture) {
  if (texture != texture_) Flush();
  texture_ = texture;
}

void SpriteBatch::SetBlend(BlendMode mode) {
  if (mode != blend_) Flush();
  blend_ = mode;
}

void SpriteBatch::Quad(const Vector3 (&p)[4], const Vector2 (&uv)[4], Color c) {
  // Two triangles that share the diagonal from corner 0 to corner 2, so the corners must be given
  // in order around the quad.
  static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
  for (int i : kOrder) vertices_.push_back({p[i].x, p[i].y, p[i].z, uv[i].x, uv[i].y, c.r, c.g, c.b, c.a});
}

void SpriteBatch::Rect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color c) {
  const Vector3 p[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
  // v is crossed over: y0 takes v1 and y1 takes v0, so where y points up the first row of the
  // image lies at the top.
  const Vector2 uv[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
  Quad(p, uv, c);
}

void SpriteBatch::Flush() {
  if (vertices_.empty()) return;
  program_.Use();
  glUniformMatrix4fv(program_.Uniform("uTransform"), 1, GL_FALSE, transform_.m);
  glUniform1i(program_.Uniform("uTexture"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glEnable(GL_BLEND);
  if (blend_ == BlendMode::Additive) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  } else {
    // Alpha has its own factors so that the target's alpha adds up as coverage. Half-transparent
    // over opaque gives 0.5 + 1 * 0.5 = 1; with GL_SRC_ALPHA for alpha too it would be 0.25 + 0.5
    // = 0.75 and leave a hole in an opaque picture.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  glBindVertexArray(vao_.Id());
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.Id());
  const size_t bytes = vertices_.size() * sizeof(BatchVertex);
  // Growing to twice the need keeps a slowly growing batch from reallocating on each flush. The
  // new store has no defined contents until the call below fills it.
  if (bytes > capacity_) {
    capacity_ = bytes * 2;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices_.data());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
  if (drawCalls_) ++*drawCalls_;
  glBindVertexArray(0);
  vertices_.clear();
}

}  // namespace engine
