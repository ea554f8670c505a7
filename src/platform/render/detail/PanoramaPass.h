// Draws an equirectangular panorama into a screen rectangle as a panorama viewer shows it: the
// picture on the inside of a sphere, seen from its middle by a pinhole camera that looks at a
// longitude and latitude with a vertical field of view. The picture's conventions are those of
// the demo city's tour pages (docs/panoramas.md): its middle column lies at longitude 180,
// columns to its right turn right, the top row is the zenith; the camera's frame is that of
// the page's viewer (three.js: up is +y, the sphere's x mirrored so that it is seen from
// inside), so the renderer's picture of a page is the page's.
//
// Not a page: the renderer draws the page's bar and hint over it. Made by the SceneRenderer
// with a current GL context.
#pragma once

#include <GLES3/gl3.h>

#include <memory>

#include "platform/base/Result.h"
#include "platform/render/detail/GlProgram.h"

namespace engine {

class PanoramaPass {
 public:
  static Result<std::unique_ptr<PanoramaPass>> Create();

  // The texture (the picture's rows from the top, wrapping sideways) over the rectangle whose
  // corners are x0, y0 (bottom left) and x1, y1 in normalised device coordinates; `aspect`
  // is the rectangle's width over its height in pixels.
  void Draw(GLuint texture, float x0, float y0, float x1, float y1, float aspect, float longitude, float latitude,
            float fieldOfView, int* drawCalls) const;

 private:
  GlProgram program_;
};

}  // namespace engine
