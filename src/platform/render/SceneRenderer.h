// The renderer: draws one frame of what the scene holds, in the order a phone draws it.
//
//   1. the camera picture: a camera frame when one is given (the vision tracker's), else the
//      printed targets at their tracked poses over a backdrop (TargetFootage.h), else a plain
//      backdrop colour;
//   2. the 3D scene through the main Camera's projection (the app's WorldToScreenPoint, so
//      planes and labels land where the app puts them): meshes (MeshData with their Renderer's
//      material and a simple light), the targets' planes with their sprite, the fireworks;
//   3. post-process passes: a Renderer whose material has a post-process shader
//      ("Custom/NegativeGrayscale") turns the picture so far through it;
//   4. the UI canvases in hierarchy order: images, toggles in their state, buttons dimmed when
//      not interactable, every Text wrapped and clipped to its rectangle and to the viewports
//      of the scroll views above it; all in one batch over one atlas where the pictures fit;
//   5. each shown web view's page in its frame, as the options' PageSource says it looks: the
//      page as a browser drew it, a panorama viewer's page drawn from its picture, or a panel
//      with the page's title and address (PageLook.h);
//   6. the immediate-mode GUI (ImGuiOverlay.h).
//
// Bad content never stops a frame: a sprite whose pixels do not match its size, a mesh whose
// arrays do not fit or that has degenerate triangles, a font without a glyph, a missing font
// or target picture each give one warning in the engine log and are drawn as well as they can
// be (or left out). Not a context and not a window: it draws into whatever framebuffer it is
// given with the GL ES 3 context current on the calling thread, the same code for the headless
// recorder and a window. Made through Create by whoever renders; destroyed before its context.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Ref.h"
#include "platform/base/Result.h"
#include "platform/render/PageLook.h"
#include "platform/render/RenderTarget.h"
#include "platform/scene/Sprite.h"

namespace engine {

class Engine;
class MeshData;
class SceneObject;
class ShaderLibrary;
class TextureAtlas;
struct AtlasRect;
class SpriteBatch;
class TargetFootage;
class TextRenderer;
class ImGuiOverlay;
class PanoramaPass;
class WebView;
struct Color;
struct Matrix4;

// A screen rectangle (app screen pixels, origin bottom left) that drawing is clipped to.
struct ClipRect {
  float x0 = -1e9f, y0 = -1e9f, x1 = 1e9f, y1 = 1e9f;
  ClipRect Intersect(const ClipRect& o) const;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

struct RenderOptions {
  // A CJK font; empty: the first of the usual system fonts that exists.
  std::string fontPath;
  // Printed target pictures (<trackerName>.png) for the scripted footage; empty: none.
  std::string targetsFolder;
  // The targets' tap areas: objects whose name ends so, with a box collider, drawn with the
  // sprite of this name from the engine's resources.
  std::string planeSuffix = "_plane";
  std::string planeSprite = "ui_plane";
  // Objects drawn as a fireworks burst, one shower of sparks per child.
  std::set<std::string> fireworksObjects = {"Fireworks"};
  // How the pages of web views look; none: a panel with the page's address.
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

  // A camera frame for the background (rows from the top), asked for every frame; nullptr:
  // none this frame.
  void SetCameraPicture(std::function<const FrameImage*()> source) { cameraPicture_ = std::move(source); }

  // Draws a frame of the engine's scene into `framebuffer` (0: the default one) of this size.
  FrameStats Render(const Engine& engine, unsigned int framebuffer, int width, int height);
  // Renders into an own target of this size and reads it back.
  Result<FrameStats> RenderToImage(const Engine& engine, int width, int height, FrameImage& out);

  const RenderOptions& Options() const { return options_; }
  const std::string& FontPath() const { return fontPath_; }
  // The pages drawn so far, by address: who drew each (PageLook::by) the last time.
  const std::map<std::string, std::string>& PagesDrawn() const { return pagesDrawn_; }

 private:
  struct Texture;
  struct MeshGpu;
  struct Frame;
  SceneRenderer();

  void DrawBackground(const Engine& engine, Frame& f);
  void DrawWorld(const Engine& engine, Frame& f);
  void DrawMeshes(const Engine& engine, const Matrix4& viewProjection, Frame& f);
  void DrawPlanes(const Engine& engine, const Matrix4& viewProjection, Frame& f);
  void DrawFireworks(const Engine& engine, const Matrix4& viewProjection, Frame& f);
  const SceneObject* PostProcessObject(const Engine& engine) const;
  void DrawPostProcess(const Engine& engine, const SceneObject& effect, unsigned int framebuffer, Frame& f);
  void DrawUi(const Engine& engine, Frame& f);
  void DrawUiObject(const SceneObject& o, const ClipRect& clip, Frame& f);
  void DrawWebViews(const Engine& engine, Frame& f);
  void DrawPage(const WebView& view, const PageLook& look, Frame& f);
  // A panorama page's title bar and hint, as its style sheet lays them out (CSS pixels are the
  // picture's pixels).
  void DrawPanoramaChrome(const PageLook& look, float x0, float y0, float x1, float y1, Frame& f);
  void DrawStandIn(const WebView& view, const PageLook& look, Frame& f);
  // A rectangle with corners rounded by `radius` picture pixels, filled, with a border of one
  // pixel (none when its alpha is 0).
  void RoundedRect(float x0, float y0, float x1, float y1, float radius, Color fill, Color border, const ClipRect& clip,
                   Frame& f);
  // Text of `cssPixels` at the left of a line whose middle is at `middleY` (screen units).
  void DrawLine(const std::string& text, float cssPixels, Color color, float left, float middleY, const ClipRect& clip,
                Frame& f);
  // The width of a line of text in screen units.
  float LineWidth(const std::string& text, float cssPixels, Frame& f);
  // The texture of a page's picture, uploaded on first use (wrapping sideways for a panorama).
  unsigned int PageTexture(const std::shared_ptr<const FrameImage>& picture, bool wrap);
  void DrawText(const std::string& text, int fontSize, Color color, const ClipRect& box, const ClipRect& clip,
                bool centred, Frame& f);
  void DrawSprite(const SpritePtr& sprite, const float (&corners)[8], Color color, const ClipRect& clip, Frame& f);
  void SolidRect(float x0, float y0, float x1, float y1, Color color, const ClipRect& clip, Frame& f);
  // The sprite's place: in the atlas or a texture of its own; nullptr when it is no picture.
  const Texture* TextureOf(const SpritePtr& sprite);
  MeshGpu* MeshOf(const MeshData& mesh);
  void Warn(const std::string& key, const std::string& text);

  RenderOptions options_;
  std::string fontPath_;
  std::unique_ptr<ShaderLibrary> shaders_;
  std::unique_ptr<TextureAtlas> atlas_;
  std::unique_ptr<TextRenderer> text_;
  std::unique_ptr<SpriteBatch> batch_;
  std::unique_ptr<TargetFootage> footage_;
  std::unique_ptr<ImGuiOverlay> overlay_;
  std::unique_ptr<RenderTarget> sceneTarget_;
  std::unique_ptr<RenderTarget> ownTarget_;
  std::function<const FrameImage*()> cameraPicture_;
  unsigned int cameraTexture_ = 0;
  int cameraTextureW_ = 0, cameraTextureH_ = 0;
  std::map<const Sprite*, std::unique_ptr<Texture>> textures_;
  std::map<const MeshData*, std::unique_ptr<MeshGpu>> meshes_;
  std::map<const SceneObject*, std::pair<ObjectRef, float>> fireworksSince_;
  struct PagePicture {
    unsigned int texture = 0;
    std::shared_ptr<const FrameImage> picture;
    bool seen = false;
  };
  std::map<const FrameImage*, PagePicture> pagePictures_;
  std::map<std::string, std::string> pagesDrawn_;
  std::unique_ptr<PanoramaPass> panorama_;
  std::set<std::string> warned_;
  std::unique_ptr<AtlasRect> spark_;
  bool atlasFull_ = false;
  int sparkAtlasGeneration_ = -1;
};

}  // namespace engine
