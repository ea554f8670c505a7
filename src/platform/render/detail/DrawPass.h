// The GL pass over a frame's draw list (DrawList.h), in its order: the camera picture (a camera
// frame, or the printed targets over a backdrop, or the clear colour), the 3D scene with depth
// (meshes lit by one light; sprite planes blended, not writing depth; sparks added), the
// post-process pass (the picture so far drawn to a target of its own and through the
// material's program), the UI items in one batch over the atlas, the pages, the immediate-mode
// GUI. Holds what lives on the GPU between frames: the atlas, the sprites' and meshes' caches,
// the pages' pictures, the camera frame's texture, the programs.
//
// Decides nothing about what to draw (SceneView does). Made by SceneRenderer with a current
// GL ES 3 context and destroyed in it.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "platform/render/RenderTarget.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/detail/CameraPicture.h"
#include "platform/render/detail/DrawList.h"
#include "platform/render/detail/ImGuiOverlay.h"
#include "platform/render/detail/MeshCache.h"
#include "platform/render/detail/PagePainter.h"
#include "platform/render/detail/Painter.h"
#include "platform/render/detail/RenderWarnings.h"
#include "platform/render/detail/ShaderLibrary.h"
#include "platform/render/detail/SpriteBatch.h"
#include "platform/render/detail/TargetFootage.h"
#include "platform/render/detail/TextRenderer.h"
#include "platform/render/detail/TextureAtlas.h"
#include "platform/render/detail/TextureCache.h"

namespace engine {

class DrawPass {
 public:
  // Opens the font (`fontPath`, empty: none), the printed targets' folder (empty: none).
  static Result<std::unique_ptr<DrawPass>> Create(ShaderLibrary& shaders, const std::string& fontPath,
                                                  const std::string& targetsFolder);
  ~DrawPass();
  DrawPass(const DrawPass&) = delete;
  DrawPass& operator=(const DrawPass&) = delete;

  // Draws the list into `framebuffer` (0: the default one) at the list's size.
  void Draw(const DrawList& list, unsigned int framebuffer, FrameStats& stats);
  bool HasText() const { return text_ != nullptr; }
  const CameraPicture& Camera() const { return camera_; }

 private:
  explicit DrawPass(ShaderLibrary& shaders);
  void BeginFrame();
  void Background(const DrawList& list, FrameStats& stats);
  void World(const DrawList& list, FrameStats& stats);
  void Post(const DrawList& list, unsigned int framebuffer, FrameStats& stats);
  void Ui(const DrawList& list, FrameStats& stats);

  ShaderLibrary& shaders_;
  std::string fontPath_;
  RenderWarnings warnings_;
  TextureAtlas atlas_;
  SpriteBatch batch_;
  std::unique_ptr<TextRenderer> text_;
  TextureCache textures_;
  MeshCache meshes_;
  Painter painter_;
  std::unique_ptr<PagePainter> pages_;
  CameraPicture camera_;
  std::unique_ptr<TargetFootage> footage_;
  std::unique_ptr<ImGuiOverlay> overlay_;
  RenderTarget sceneTarget_;
  AtlasRect spark_;
  int sparkAtlasGeneration_ = -1;
  bool atlasFull_ = false;
};

}  // namespace engine
