/*
 * Gathers one frame of a live scene into a DrawList. Build clears the list, sets the frame sizes,
 * then adds in turn the device projection, the world (meshes, sprite planes, sparks), a
 * post-process material, the UI canvas, the web pages and the Gui. Items point at live components
 * and their textures instead of copying them, so the list must be used before those objects change
 * or go away. AddPages reads the scale that Build stores in list.size and so has to run after it.
 */
#include "platform/render/detail/SceneView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/device/WebView.h"
#include "platform/draw/MeshData.h"
#include "platform/draw/SpritePlane.h"
#include "platform/render/detail/ShaderLibrary.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Material.h"
#include "platform/scene/Renderer.h"
#include "platform/scene/Shader.h"
#include "platform/ui/Gui.h"

namespace engine {

namespace {

// A steady colour per object name, for meshes whose material gives none.
Color PaletteColor(const std::string& name) {
  // FNV-1a over the bytes of the name; the unsigned wrap-around is part of the hash. It is written
  // out here because std::hash promises no fixed value between builds. An empty name leaves the
  // start value, which is 1 modulo 6, and so takes the second colour.
  uint32_t h = 2166136261u;
  for (unsigned char ch : name) h = (h ^ ch) * 16777619u;
  static constexpr Color kPalette[] = {{0.86f, 0.42f, 0.32f, 1}, {0.93f, 0.76f, 0.42f, 1}, {0.55f, 0.72f, 0.45f, 1},
                                       {0.45f, 0.62f, 0.82f, 1}, {0.80f, 0.80f, 0.76f, 1}, {0.70f, 0.50f, 0.75f, 1}};
  return kPalette[h % (sizeof kPalette / sizeof kPalette[0])];
}

}  // namespace

void SceneView::Build(const Engine& engine, int width, int height, DrawList& list, FrameStats& stats) {
  list.Clear();
  FrameSize& f = list.size;
  f.width = width;
  f.height = height;
  // At least 1, as both sizes are divisors here and in the aspect ratio below. A picture 1920 wide
  // for a screen 960 wide gives sx = 2.
  f.screenW = std::max(1, engine.ScreenWidth());
  f.screenH = std::max(1, engine.ScreenHeight());
  f.sx = static_cast<float>(width) / static_cast<float>(f.screenW);
  f.sy = static_cast<float>(height) / static_cast<float>(f.screenH);

  // The camera callback is optional; without it list.camera stays as Clear left it.
  if (options_.camera) options_.camera(engine, list.camera);
  {
    // Bad or absent camera values fall back to 60 degrees, 0.3 and 1000. The far plane is tested
    // against the near plane already corrected: near 0 with far 0.2 becomes 0.3 and 1000.
    const Camera* cam = Camera::Main();
    const float fov = cam ? cam->fieldOfView : 60.0f;
    const float nearPlane = cam && cam->nearClipPlane > 0 ? cam->nearClipPlane : 0.3f;
    const float farPlane = cam && cam->farClipPlane > nearPlane ? cam->farClipPlane : 1000.0f;
    const float aspect = static_cast<float>(f.screenW) / static_cast<float>(f.screenH);
    // The device's camera sits at the world origin: the tracker gives poses relative to it.
    list.deviceProjection = Matrix4::Perspective(fov, aspect, nearPlane, farPlane);
  }
  AddWorld(engine, list);
  // The first active renderer with a post-process shader wins, in the order FindComponents gives;
  // later ones have no effect on the frame.
  for (const Renderer* r : engine.FindComponents<Renderer>()) {
    if (!r->IsActiveAndEnabled()) continue;
    const Material* m = r->CurrentMaterial();
    if (m && m->GetShader() && shaders_.IsPostProcess(m->GetShader()->name)) {
      list.post.material = m;
      break;
    }
  }
  canvas_.Build(engine, list.ui);
  AddPages(engine, list, stats);
  if (const Gui* gui = engine.Get<Gui>(); gui && !gui->Drawn().empty()) list.gui = gui;
}

void SceneView::AddWorld(const Engine& engine, DrawList& list) {
  const Camera* cam = Camera::Main();
  // Camera::Main is not tied to one engine, so a main camera from another engine must not be used
  // to view this scene. The world part of the list then stays empty, while UI, pages and Gui are
  // still gathered.
  if (!cam || &cam->GetEngine() != &engine) return;
  list.world = true;
  list.viewProjection = Matrix4::ViewProjectionOf(*cam);
  list.cameraRight = cam->Object().Right();
  list.cameraUp = cam->Object().Up();
  list.cameraPosition = cam->Object().Position();
  for (const MeshData* mesh : engine.FindComponents<MeshData>()) {
    if (!mesh->IsActiveAndEnabled()) continue;
    const SceneObject& o = mesh->Object();
    const Renderer* renderer = o.GetComponent<Renderer>();
    // A mesh without a renderer is still drawn, with the default shader; a renderer that is
    // switched off hides it.
    if (renderer && !renderer->IsActiveAndEnabled()) continue;
    const Material* material = renderer ? renderer->CurrentMaterial() : nullptr;
    MeshItem item;
    item.shader = material && material->GetShader() ? material->GetShader()->name : kDiffuseShader;
    // The mesh that carries a post-process material is a holder for the effect, which Build picks
    // up by itself; it must not show up as an object in the world.
    if (shaders_.IsPostProcess(item.shader)) continue;
    item.mesh = mesh;
    item.model = Matrix4::ModelOf(o);
    // An alpha of zero or less means the mesh has no colour of its own.
    item.color = mesh->color.a > 0 ? mesh->color : PaletteColor(o.Name());
    // A metallic-roughness surface takes the place of the default shader only: a material the
    // scene chose (unlit, cut-out) keeps its program.
    if (mesh->HasMaterial() && item.shader == kDiffuseShader) {
      item.material = true;
      item.texture = &mesh->baseColorTexture;
      item.metallic = std::max(mesh->metallic, 0.0f);
      item.roughness = mesh->roughness;
      // White is the neutral factor for a base colour texture. It replaces the palette colour
      // chosen above, which would otherwise tint the model by its name.
      if (mesh->color.a <= 0) item.color = {1, 1, 1, 1};
    }
    list.meshes.push_back(std::move(item));
  }
  for (const SpritePlane* plane : engine.FindComponents<SpritePlane>()) {
    if (!plane->IsActiveAndEnabled()) continue;
    PlaneItem item;
    item.sprite = &plane->sprite;
    const auto corners = plane->WorldCorners();
    for (int i = 0; i < 4; ++i) item.corners[i] = corners[static_cast<size_t>(i)];
    item.color = plane->color;
    list.planes.push_back(item);
  }
  for (const SparkBurst* burst : engine.FindComponents<SparkBurst>()) {
    if (!burst->IsActiveAndEnabled()) continue;
    // sparks_ is scratch storage kept between bursts and frames. It is emptied first so that one
    // burst's sparks are not listed again with the next burst's size.
    sparks_.clear();
    burst->Sparks(engine.Time(), sparks_);
    for (const SparkBurst::Spark& s : sparks_) list.sparks.push_back({s.position, s.color, burst->sparkSize});
  }
}

void SceneView::AddPages(const Engine& engine, DrawList& list, FrameStats& stats) {
  // Without a source of pages nothing is drawn for them: the window's own web views lie over
  // the picture there.
  if (!options_.pages) return;
  for (const WebView* view : engine.FindComponents<WebView>()) {
    const Rect r = view->Frame();
    if (view->Url().empty() || r.width <= 0 || r.height <= 0) continue;
    // The page's viewport is the view's frame in this picture's pixels.
    const int w = std::max(1, static_cast<int>(std::lround(r.width * list.size.sx)));
    // A thin frame can round to nothing, and a viewport needs at least one pixel: a height of 0.3
    // at sy = 1 rounds to 0 and becomes 1.
    const int h = std::max(1, static_cast<int>(std::lround(r.height * list.size.sy)));
    // A hidden view adds no item, but its page is announced with the same address and size that
    // Look would get once the view is shown.
    if (!view->Visible()) {
      options_.pages->Prepare(view->Url(), w, h);
      continue;
    }
    PageItem item;
    // The wait is measured on the steady clock, which changes to the system time do not disturb,
    // and summed over the pages. Nothing here sets the sum back to zero, so that is left to the
    // owner of stats.
    const auto asked = std::chrono::steady_clock::now();
    item.look = options_.pages->Look(view->Url(), w, h);
    stats.pageWaitMilliseconds +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    if (item.look.by.empty()) item.look.by = "a stand-in panel (its title and address)";
    // Keyed by address: two views of the same page leave one entry, that of the later one.
    pagesDrawn_[view->Url()] = item.look.by;
    item.url = view->Url();
    item.frame = r;
    item.loading = view->Loading();
    list.pages.push_back(std::move(item));
  }
}

}  // namespace engine
