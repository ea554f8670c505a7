// The immediate-mode GUI's picture: the labels and buttons that components drew in OnGui this
// frame (Gui::Drawn), painted with Dear ImGui over everything else, with a CJK font.
//
// Gui coordinates are pixels of the app's screen from the top left; they are scaled to the
// frame being drawn. Dear ImGui's draw lists go to GL ES 3 here (one draw call per command).
// Not the GUI's logic (Gui.h decides presses). Made by the SceneRenderer with a current GL
// context; owns its ImGui context.
#pragma once

#include <GLES3/gl3.h>

#include <string>

#include "platform/render/detail/GlObject.h"
#include "platform/render/detail/GlProgram.h"

struct ImGuiContext;

namespace engine {

class Gui;

class ImGuiOverlay {
 public:
  // fontPath empty: ImGui's own font (no CJK).
  explicit ImGuiOverlay(const std::string& fontPath);
  ~ImGuiOverlay();
  ImGuiOverlay(const ImGuiOverlay&) = delete;
  ImGuiOverlay& operator=(const ImGuiOverlay&) = delete;

  // Paints the drawn items into the bound framebuffer of width x height; the app's screen is
  // screenWidth x screenHeight.
  void Draw(const Gui& gui, int width, int height, int screenWidth, int screenHeight, int* drawCalls);

 private:
  ImGuiContext* context_ = nullptr;
  GlProgram program_;
  GlTexture fontTexture_;
  GlVertexArray vao_;
  GlBuffer vbo_, ibo_;
};

}  // namespace engine
