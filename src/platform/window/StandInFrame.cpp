/*
 * Paints flat squares using only scissored clears, so it needs no shaders or vertex buffers. The
 * backdrop is cleared first, then one walk over the engine's objects marks planes and labels,
 * later squares covering earlier ones. Points are scaled from screen to framebuffer pixels without
 * a flip, as both have their origin at the bottom left.
 */
#include "platform/window/StandInFrame.h"

#include <epoxy/gl.h>

#include <string_view>

#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Text.h"

namespace engine {

namespace {

void Square(float cx, float cy, float half, const float (&rgb)[3], int width, int height) {
  const int x0 = static_cast<int>(cx - half), y0 = static_cast<int>(cy - half);
  const int size = static_cast<int>(2 * half);
  // Skips squares wholly outside the frame; partly visible ones are clipped by GL.
  if (x0 + size < 0 || y0 + size < 0 || x0 >= width || y0 >= height) return;
  glScissor(x0, y0, size, size);
  glClearColor(rgb[0], rgb[1], rgb[2], 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

void DrawStandInFrame(const Engine& engine, unsigned framebuffer, int width, int height,
                      const StandInColours& colours) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, width, height);
  // glClear obeys the scissor box, so a test left enabled would limit the backdrop to that box.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(colours.backdrop[0], colours.backdrop[1], colours.backdrop[2], 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const float sx = static_cast<float>(width) / static_cast<float>(engine.ScreenWidth());
  const float sy = static_cast<float>(height) / static_cast<float>(engine.ScreenHeight());
  const Camera* camera = Camera::Main();
  glEnable(GL_SCISSOR_TEST);
  engine.ForEachObject([&](SceneObject& o) {
    if (!o.ActiveInHierarchy()) return;
    const std::string_view name = o.Name();
    if (camera && name.ends_with("_plane")) {
      const Vector3 p = camera->WorldToScreenPoint(o.Position());
      // A point behind the camera still projects to some x and y, so depth must be positive. Both
      // sides use sy to stay square: at sy 0.5 the half side is 20 pixels.
      if (p.z > 0) Square(p.x * sx, p.y * sy, 40 * sy, colours.plane, width, height);
    }
    if (o.Parent() && o.Parent()->Name() == "ScenicImage" && o.GetComponent<Text>()) {
      const Vector3 p = o.Position();  // UI: world position is the screen position
      Square(p.x * sx, p.y * sy, 12 * sy, colours.label, width, height);
    }
  });
  glDisable(GL_SCISSOR_TEST);
}

}  // namespace engine
