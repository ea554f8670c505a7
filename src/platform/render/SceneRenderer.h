// The renderer: draws one frame of what the scene says, in the order a phone draws it.
//
//   1. the camera picture: what the options' CameraViewSource says the device's camera sees (a
//      camera frame; the printed targets at their tracked poses over a backdrop; or nothing:
//      a plain backdrop colour);
//   2. the 3D scene through the main Camera's projection (the app's WorldToScreenPoint, so
//      planes and labels land where the app puts them), from the render components: meshes
//      (MeshData with their Renderer's material and a simple light), sprite planes
//      (SpritePlane), sparks (SparkBurst, at the engine's time);
//   3. post-process passes: a Renderer whose material has a post-process shader
//      ("Custom/NegativeGrayscale") turns the picture so far through it;
//   4. the UI canvases in hierarchy order: images, toggles in their state, buttons dimmed when
//      not interactable, every Text wrapped and clipped to its rectangle and to the viewports
//      of the scroll views above it; all in one batch over one atlas where the pictures fit;
//   5. each shown web view's page in its frame, as the options' PageSource says it looks: the
//      page as a browser drew it, a panorama viewer's page drawn from its picture, or a panel
//      with the page's title and address (PageLook.h); without a PageSource, none (a window
//      shows its own web views over the picture);
//   6. the immediate-mode GUI (ImGuiOverlay.h).
//
// A frame is a view and a pass: SceneView builds the frame's draw list from the scene (and
// finds nothing by an object's name), DrawPass draws the list with GL. Bad content never stops
// a frame: a sprite whose pixels do not match its size, a mesh whose arrays do not fit or that
// has degenerate triangles, a font without a glyph, a missing font or target picture each give
// one warning in the engine log and are drawn as well as they can be (or left out). Not a
// context and not a window: it draws into whatever framebuffer it is given with the GL ES 3
// context current on the calling thread (GL ES 3.0 and WebGL2 calls only), the same code for
// the headless recorder, a window and a browser's canvas. Made through Create by whoever
// renders; destroyed before its context.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "platform/render/CameraView.h"
#include "platform/render/PageLook.h"
#include "platform/render/RenderTarget.h"

namespace engine {

struct DrawList;
class DrawPass;
class Engine;
class SceneView;
class ShaderLibrary;

// A screen rectangle (app screen pixels, origin bottom left) that drawing is clipped to.
struct ClipRect {
  float x0 = -1e9f, y0 = -1e9f, x1 = 1e9f, y1 = 1e9f;
  ClipRect Intersect(const ClipRect& o) const;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

struct RenderOptions {
  // A CJK font; empty: the first of the usual system fonts that exists.
  std::string fontPath;
  // Printed target pictures (<name>.png) for the prints the camera source tells of; empty: none.
  std::string targetsFolder;
  // What the device's camera sees each frame; none: nothing (the backdrop colour).
  CameraViewSource camera;
  // How the pages of web views look; none: the renderer draws no pages.
  std::shared_ptr<PageSource> pages;
};

// What a frame cost.
struct FrameStats {
  int drawCalls = 0;
  int texts = 0;
  int meshes = 0;
  double cpuMilliseconds = 0;       // without the wait for pages
  double pageWaitMilliseconds = 0;  // waiting for the pages' source to answer
};

// The first CJK font of the usual places that exists, or "".
std::string FindCjkFont();

// Puts the shaders the renderer has programs for, beyond the built-in ones, into the engine's
// resources, so that scenes and components find them by name ("Custom/NegativeGrayscale").
void ProvideRenderShaders(Engine& engine);

class SceneRenderer {
 public:
  // Compiles the programs and opens the font; needs a current GL ES 3 context.
  static Result<std::unique_ptr<SceneRenderer>> Create(RenderOptions options);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Draws a frame of the engine's scene into `framebuffer` (0: the default one) of this size.
  FrameStats Render(const Engine& engine, unsigned int framebuffer, int width, int height);
  // Renders into an own target of this size and reads it back.
  Result<FrameStats> RenderToImage(const Engine& engine, int width, int height, FrameImage& out);

  const RenderOptions& Options() const { return options_; }
  const std::string& FontPath() const { return fontPath_; }
  // The pages drawn so far, by address: who drew each (PageLook::by) the last time.
  const std::map<std::string, std::string>& PagesDrawn() const;
  // Camera frames whose pixels were sent to the GPU so far (once per frame shown).
  int64_t CameraUploads() const;

 private:
  SceneRenderer();

  RenderOptions options_;
  std::string fontPath_;
  std::unique_ptr<ShaderLibrary> shaders_;
  std::unique_ptr<SceneView> view_;
  std::unique_ptr<DrawPass> pass_;
  std::unique_ptr<DrawList> list_;
  std::unique_ptr<RenderTarget> ownTarget_;
};

}  // namespace engine
