// Batched textured, coloured triangles: the UI's quads, glyphs, printed targets, planes and
// sparks go through here, and one draw call is made per run of quads that share a texture,
// a blend mode and a transform.
//
// Positions are 3D, so the same batch draws screen-space quads (with a screen projection) and
// quads in the world (with a camera's view-projection). Counts its draw calls into the
// frame's figures. Not a scene renderer: SceneRenderer decides what to draw. Made and destroyed
// by the SceneRenderer with a current GL context.
#pragma once

#include <GLES3/gl3.h>

#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Vector.h"
#include "platform/render/detail/GlObject.h"
#include "platform/render/detail/GlProgram.h"
#include "platform/render/detail/Matrix4.h"

namespace engine {

struct BatchVertex {
  float x, y, z;
  float u, v;
  float r, g, b, a;
};

enum class BlendMode { Alpha, Additive };

class SpriteBatch {
 public:
  SpriteBatch();
  ~SpriteBatch();
  SpriteBatch(const SpriteBatch&) = delete;
  SpriteBatch& operator=(const SpriteBatch&) = delete;

  // Starts a run with this transform; flushes what was queued before.
  void Begin(const Matrix4& transform, int* drawCalls);
  void SetTexture(GLuint texture);
  void SetBlend(BlendMode mode);
  // A quad through four corners (in order around it) with texture coordinates of the same
  // corners.
  void Quad(const Vector3 (&p)[4], const Vector2 (&uv)[4], Color c);
  // An axis-aligned screen rectangle (x0, y0 bottom left) with the picture's top at y1.
  void Rect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color c);
  void Flush();
  int QuadsQueued() const { return static_cast<int>(vertices_.size() / 6); }

 private:
  GlProgram program_;
  GlVertexArray vao_;
  GlBuffer vbo_;
  size_t capacity_ = 0;
  std::vector<BatchVertex> vertices_;
  Matrix4 transform_;
  GLuint texture_ = 0;
  BlendMode blend_ = BlendMode::Alpha;
  int* drawCalls_ = nullptr;
};

}  // namespace engine
