/*
 * Draws a Gui's recorded buttons and labels with Dear ImGui's draw lists, using no ImGui windows
 * or input. The constructor makes a context of its own, bakes the font into a GL texture and sets
 * up program and buffers. Draw scales the items from screen units to framebuffer pixels, lets
 * ImGui turn them into triangles and replays its commands in GL. Both select their context first,
 * since ImGui calls act on whichever is current.
 */
#include "platform/render/detail/ImGuiOverlay.h"

#include <imgui.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "platform/ui/Gui.h"

namespace engine {

namespace {

const char* kVertex = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uSize;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, 0.0, 1.0);
})";

const char* kFragment = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
out vec4 outColor;
void main() { outColor = vColor * texture(uTexture, vUv); })";

// The size glyphs are baked at. Draw scales it with the frame's height, so a scale above 1
// enlarges the baked pixels.
constexpr float kFontPixels = 20.0f;

ImU32 ToImColor(const Color& c) {
  // Clamping matters because the four values are packed into one integer, where a value above 255
  // would spill into the next channel. Rounding takes 0.5 to 128.
  auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}

}  // namespace

ImGuiOverlay::ImGuiOverlay(const std::string& fontPath) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Null names keep ImGui from writing its settings and log files to the working directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImFont* font = nullptr;
  if (!fontPath.empty()) {
    font = io.Fonts->AddFontFromFileTTF(fontPath.c_str(), kFontPixels, nullptr,
                                        io.Fonts->GetGlyphRangesChineseSimplifiedCommon());
  }
  // The fallback is ImGui's built-in font, which has no Chinese characters.
  if (!font) io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  fontTexture_ = MakeTexture2D(GL_RGBA8, w, h, GL_RGBA, pixels);
  // ImGui carries a texture as a pointer-sized id; ours is the GL name.
  io.Fonts->SetTexID(
      reinterpret_cast<ImTextureID>(static_cast<intptr_t>(fontTexture_.Id())));  // NOLINT(performance-no-int-to-ptr)
  // This frees the memory that pixels points into, so the upload has to come before it.
  io.Fonts->ClearTexData();

  auto p = GlProgram::Build("render/ImGui", kVertex, kFragment);
  assert(p.ok() && "the overlay program is part of the renderer and must compile");
  program_ = std::move(*p);
  vao_ = GlVertexArray::Make();
  vbo_ = GlBuffer::Make();
  ibo_ = GlBuffer::Make();
  // The vertex array must be bound first: it records the index buffer binding and, with each
  // attribute pointer, the vertex buffer bound at that moment.
  glBindVertexArray(vao_.Id());
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.Id());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.Id());
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), GlOffset(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert), GlOffset(offsetof(ImDrawVert, uv)));
  // GL_TRUE maps the colour's four bytes from 0..255 to 0..1 for the shader.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert), GlOffset(offsetof(ImDrawVert, col)));
  glBindVertexArray(0);
}

ImGuiOverlay::~ImGuiOverlay() { ImGui::DestroyContext(context_); }

void ImGuiOverlay::Draw(const Gui& gui, int width, int height, int screenWidth, int screenHeight, int* drawCalls) {
  // With nothing recorded, neither ImGui's nor GL's state is touched.
  if (gui.Drawn().empty()) return;
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  // NewFrame wants a positive time step; nothing drawn here depends on its length.
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  // The foreground list can be drawn to without opening a window.
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const float sx = static_cast<float>(width) / static_cast<float>(screenWidth);
  const float sy = static_cast<float>(height) / static_cast<float>(screenHeight);
  ImFont* font = ImGui::GetFont();
  // Text follows the vertical scale alone, so glyphs keep their shape even when sx and sy differ.
  const float size = kFontPixels * sy;
  for (const Gui::Item& item : gui.Drawn()) {
    const ImVec2 a(item.rect.x * sx, item.rect.y * sy);
    const ImVec2 b((item.rect.x + item.rect.width) * sx, (item.rect.y + item.rect.height) * sy);
    const ImVec4 clip(a.x, a.y, b.x, b.y);
    const char* text = item.text.c_str();
    if (item.kind == Gui::Item::Kind::Button) {
      list->AddRectFilled(a, b, IM_COL32(40, 48, 64, 220), 4.0f * sy);
      list->AddRect(a, b, IM_COL32(160, 170, 190, 255), 4.0f * sy, 0, 1.5f * sy);
      const ImVec2 ts = font->CalcTextSizeA(size, 1e9f, 0, text);
      // Centred in the box: a text 80 wide in a box from 100 to 300 starts at 160. A text wider
      // than the box starts left of it and is cut at both sides by clip.
      const ImVec2 at(a.x + (b.x - a.x - ts.x) / 2, a.y + (b.y - a.y - ts.y) / 2);
      list->AddText(font, size, at, ToImColor(item.color), text, nullptr, 0, &clip);
    } else {
      // Other items start at the box's top left and wrap at its width; lines below the box are cut
      // off.
      list->AddText(font, size, a, ToImColor(item.color), text, nullptr, b.x - a.x, &clip);
    }
  }
  // Render closes the frame and must come before GetDrawData, whose result lasts until the next
  // NewFrame.
  ImGui::Render();
  const ImDrawData* data = ImGui::GetDrawData();

  program_.Use();
  glUniform2f(program_.Uniform("uSize"), static_cast<float>(width), static_cast<float>(height));
  glUniform1i(program_.Uniform("uTexture"), 0);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that an opaque target stays opaque: source 0.5 over 1 gives 0.5 +
  // 1 * 0.5 = 1.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glBindVertexArray(vao_.Id());
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.Id());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.Id());
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* cl = data->CmdLists[n];
    // Each list replaces the contents of both buffers, so its commands' index offsets count from
    // its own start.
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(cl->VtxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
                 cl->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(cl->IdxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
                 cl->IdxBuffer.Data, GL_STREAM_DRAW);
    for (int c = 0; c < cl->CmdBuffer.Size; ++c) {
      const ImDrawCmd& cmd = cl->CmdBuffer[c];
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      const ImVec4 r = cmd.ClipRect;
      // ImGui measures y from the top and GL from the bottom. In a frame 800 high, a clip from y
      // 100 to 300 gives a scissor box starting at 500 and 200 high.
      glScissor(static_cast<GLint>(r.x), static_cast<GLint>(static_cast<float>(height) - r.w),
                static_cast<GLsizei>(r.z - r.x), static_cast<GLsizei>(r.w - r.y));
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(cmd.GetTexID())));
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                     sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                     GlOffset(cmd.IdxOffset * sizeof(ImDrawIdx)));
      if (drawCalls) ++*drawCalls;
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
}

}  // namespace engine
