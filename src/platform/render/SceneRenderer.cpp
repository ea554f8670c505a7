#include "platform/render/SceneRenderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/ar/ImageTarget.h"
#include "platform/assets/MeshData.h"
#include "platform/base/Log.h"
#include "platform/device/WebView.h"
#include "platform/physics/Collider.h"
#include "platform/render/detail/ImGuiOverlay.h"
#include "platform/render/detail/Matrix4.h"
#include "platform/render/detail/PanoramaPass.h"
#include "platform/render/detail/ShaderLibrary.h"
#include "platform/render/detail/SpriteBatch.h"
#include "platform/render/detail/TargetFootage.h"
#include "platform/render/detail/TextRenderer.h"
#include "platform/render/detail/TextureAtlas.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Material.h"
#include "platform/scene/Renderer.h"
#include "platform/scene/Shader.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Gui.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIImage.h"

namespace engine {

namespace {

constexpr int kAtlasSize = 2048;
constexpr int kAtlasLargestSide = 512;
constexpr Color kClear{0.08f, 0.09f, 0.11f, 1};
constexpr Color kGold{1.0f, 0.78f, 0.25f, 1};

Color Scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// A steady colour per object name, for meshes whose material gives none.
Color PaletteColor(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char ch : name) h = (h ^ ch) * 16777619u;
  static constexpr Color kPalette[] = {{0.86f, 0.42f, 0.32f, 1}, {0.93f, 0.76f, 0.42f, 1}, {0.55f, 0.72f, 0.45f, 1},
                                       {0.45f, 0.62f, 0.82f, 1}, {0.80f, 0.80f, 0.76f, 1}, {0.70f, 0.50f, 0.75f, 1}};
  return kPalette[h % (sizeof kPalette / sizeof kPalette[0])];
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return !suffix.empty() && s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Clips an axis-aligned quad and its texture coordinates to `clip`; false when nothing is left.
bool ClipQuad(float& x0, float& y0, float& x1, float& y1, float& u0, float& v0, float& u1, float& v1,
              const ClipRect& clip) {
  if (x1 <= clip.x0 || x0 >= clip.x1 || y1 <= clip.y0 || y0 >= clip.y1 || x1 <= x0 || y1 <= y0) return false;
  const float w = x1 - x0, h = y1 - y0, du = u1 - u0, dv = v1 - v0;
  if (x0 < clip.x0) u0 += du * (clip.x0 - x0) / w, x0 = clip.x0;
  if (x1 > clip.x1) u1 -= du * (x1 - clip.x1) / w, x1 = clip.x1;
  // v0 is the picture's top, at y1.
  if (y1 > clip.y1) v0 += dv * (y1 - clip.y1) / h, y1 = clip.y1;
  if (y0 < clip.y0) v1 -= dv * (clip.y0 - y0) / h, y0 = clip.y0;
  return true;
}

// What an image shows at its middle: its colour times its picture's middle pixel (a plain
// panel, a picture without pixels, is white).
Color MiddleColour(const UIImage& image) {
  Color c = image.color;
  const Sprite* s = image.sprite.get();
  if (s && s->width > 0 && s->height > 0 && s->rgba.size() == static_cast<size_t>(s->width) * s->height * 4) {
    const uint8_t* p = &s->rgba[(static_cast<size_t>(s->height / 2) * s->width + s->width / 2) * 4];
    c = {c.r * p[0] / 255.0f, c.g * p[1] / 255.0f, c.b * p[2] / 255.0f, c.a * p[3] / 255.0f};
  }
  return c;
}

// A text on a see-through panel (the spot's abstract over the camera's picture) would show
// what lies behind the panel between its strokes: it gets a backing of the panel's own colour,
// opaque, drawn as a card within the panel: the text's rectangle grown by a padding (so no
// stroke touches the card's edge) and kept the same padding inside the panel's edge (so the
// card sits in the panel with even margins, where the authored see-through colour stays).
// The panel is the nearest image above the text's object; a text on an image of its own (a
// name label, a button) or on a panel that hides what is behind it (a dialog, a list entry's
// face) needs none. `card` is the backing's rectangle, which the text is kept within too.
bool TextBacking(const SceneObject& o, int fontSize, Color& backing, ClipRect& card) {
  if (o.GetComponent<UIImage>()) return false;
  for (const SceneObject* p = o.Parent(); p; p = p->Parent()) {
    const UIImage* image = p->GetComponent<UIImage>();
    if (!image || !image->Enabled()) continue;
    const Color c = MiddleColour(*image);
    // At nine tenths and more, what lies behind cannot be made out through the panel.
    if (c.a >= 0.9f) return false;
    if (c.a <= 0.05f) continue;  // a frame with nothing in its middle: look further up
    backing = {c.r, c.g, c.b, 1};
    const LayoutRect* lr = p->GetComponent<LayoutRect>();
    const LayoutRect* own = o.GetComponent<LayoutRect>();
    if (!lr || !own) return false;
    const Rect r = lr->ScreenRect(), t = own->ScreenRect();
    const float pad = std::max(8.0f, 0.6f * static_cast<float>(fontSize));
    const ClipRect inner{r.x + pad, r.y + pad, r.x + r.width - pad, r.y + r.height - pad};
    card = ClipRect{t.x - pad, t.y - pad, t.x + t.width + pad, t.y + t.height + pad}.Intersect(inner);
    return true;
  }
  return false;
}

}  // namespace

ClipRect ClipRect::Intersect(const ClipRect& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

std::string FindCjkFont() {
  for (const char* p :
       {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"}) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
  }
  return "";
}

void ProvideRenderShaders(Engine& engine) {
  for (const char* name : {kNegativeGrayscaleShader}) {
    engine.GetResources().Add<Shader>(name, std::make_shared<const Shader>(Shader{name}));
  }
}

struct SceneRenderer::Texture {
  std::weak_ptr<const Sprite> owner;
  GLuint own = 0;
  bool inAtlas = false;
  int generation = 0;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  ~Texture() {
    if (own) glDeleteTextures(1, &own);
  }
};

struct SceneRenderer::MeshGpu {
  Ref<MeshData> owner;
  const void* vertexData = nullptr;
  size_t vertexCount = 0, triangleCount = 0;
  GLuint vao = 0, vbo = 0;
  GLsizei drawn = 0;
  bool seen = false;
  ~MeshGpu() {
    if (vbo) glDeleteBuffers(1, &vbo);
    if (vao) glDeleteVertexArrays(1, &vao);
  }
};

struct SceneRenderer::Frame {
  int width = 0, height = 0;
  int screenW = 1, screenH = 1;
  float sx = 1, sy = 1;
  GLuint atlasTexture = 0;
  FrameStats stats;
};

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer() {
  textures_.clear();
  meshes_.clear();
  if (cameraTexture_) glDeleteTextures(1, &cameraTexture_);
  for (auto& [_, p] : pagePictures_) glDeleteTextures(1, &p.texture);
}

Result<std::unique_ptr<SceneRenderer>> SceneRenderer::Create(RenderOptions options) {
  std::unique_ptr<SceneRenderer> r(new SceneRenderer());
  r->options_ = std::move(options);
  auto shaders = ShaderLibrary::Build();
  if (!shaders) return Error{shaders.error()};
  r->shaders_ = std::move(*shaders);
  r->atlas_ = std::make_unique<TextureAtlas>(kAtlasSize);
  r->batch_ = std::make_unique<SpriteBatch>();
  auto panorama = PanoramaPass::Create();
  if (!panorama) return Error{panorama.error()};
  r->panorama_ = std::move(*panorama);
  r->fontPath_ = r->options_.fontPath.empty() ? FindCjkFont() : r->options_.fontPath;
  if (r->fontPath_.empty()) {
    LogWarning("render: no CJK font found (install fonts-wqy-microhei); texts are not drawn");
  } else if (auto text = TextRenderer::Open(r->fontPath_, *r->atlas_)) {
    r->text_ = std::move(*text);
  } else {
    LogWarning("render: " + text.error() + "; texts are not drawn");
  }
  if (!r->options_.targetsFolder.empty()) r->footage_ = std::make_unique<TargetFootage>(r->options_.targetsFolder);
  return r;
}

void SceneRenderer::Warn(const std::string& key, const std::string& text) {
  if (warned_.insert(key).second) LogWarning(text);
}

// ---- resources ---------------------------------------------------------------------------------

const SceneRenderer::Texture* SceneRenderer::TextureOf(const SpritePtr& sprite) {
  if (!sprite) return nullptr;
  auto it = textures_.find(sprite.get());
  if (it != textures_.end()) {
    Texture& t = *it->second;
    const bool same = t.owner.lock() == sprite;
    if (same && (!t.inAtlas || t.generation == atlas_->Generation())) return t.own || t.inAtlas ? &t : nullptr;
    textures_.erase(it);
  }
  auto t = std::make_unique<Texture>();
  t->owner = sprite;
  const Sprite& s = *sprite;
  const size_t expected = static_cast<size_t>(std::max(s.width, 0)) * static_cast<size_t>(std::max(s.height, 0)) * 4;
  if (s.width <= 0 || s.height <= 0 || s.rgba.size() != expected) {
    if (!s.rgba.empty() || s.width <= 0 || s.height <= 0) {
      Warn("sprite:" + s.name, "render: the sprite \"" + s.name + "\" is not a picture (" + std::to_string(s.width) +
                                   "x" + std::to_string(s.height) + " with " + std::to_string(s.rgba.size()) +
                                   " bytes of pixels); drawn as a plain panel");
    }
    Texture* raw = t.get();
    textures_.emplace(sprite.get(), std::move(t));
    (void)raw;
    return nullptr;
  }
  if (s.width <= kAtlasLargestSide && s.height <= kAtlasLargestSide) {
    if (auto rect = atlas_->Allocate(s.width, s.height)) {
      atlas_->Write(*rect, s.rgba.data(), s.width * 4);
      t->inAtlas = true;
      t->generation = atlas_->Generation();
      // Half a texel in, so that filtering never samples a neighbour.
      const float h = 0.5f / static_cast<float>(atlas_->Size());
      t->u0 = rect->u0 + h, t->v0 = rect->v0 + h, t->u1 = rect->u1 - h, t->v1 = rect->v1 - h;
    } else {
      atlasFull_ = true;
    }
  }
  if (!t->inAtlas) {
    glGenTextures(1, &t->own);
    glBindTexture(GL_TEXTURE_2D, t->own);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s.width, s.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, s.rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  Texture* raw = t.get();
  textures_.emplace(sprite.get(), std::move(t));
  return raw;
}

SceneRenderer::MeshGpu* SceneRenderer::MeshOf(const MeshData& mesh) {
  auto it = meshes_.find(&mesh);
  if (it != meshes_.end()) {
    MeshGpu& g = *it->second;
    if (g.owner.Get() == &mesh && g.vertexData == mesh.vertices.data() && g.vertexCount == mesh.vertices.size() &&
        g.triangleCount == mesh.triangles.size()) {
      g.seen = true;
      return g.drawn > 0 ? &g : nullptr;
    }
    meshes_.erase(it);
  }
  auto g = std::make_unique<MeshGpu>();
  g->owner = const_cast<MeshData*>(&mesh);
  g->vertexData = mesh.vertices.data();
  g->vertexCount = mesh.vertices.size();
  g->triangleCount = mesh.triangles.size();
  g->seen = true;
  const std::string where = mesh.Object().Path();
  if (!mesh.Valid()) {
    Warn("mesh:" + where, "render: the mesh of \"" + where + "\" does not fit together (" +
                              std::to_string(mesh.vertices.size()) + " vertices, " +
                              std::to_string(mesh.triangles.size()) + " indices); not drawn");
  } else {
    // Every triangle with its own vertices: normals as authored, else the face's own.
    std::vector<float> data;
    data.reserve(mesh.triangles.size() * 6);
    size_t degenerate = 0;
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
      const int ia = mesh.triangles[t], ib = mesh.triangles[t + 1], ic = mesh.triangles[t + 2];
      const Vector3 a = mesh.vertices[static_cast<size_t>(ia)], b = mesh.vertices[static_cast<size_t>(ib)],
                    c = mesh.vertices[static_cast<size_t>(ic)];
      const Vector3 n = Cross(b - a, c - a);
      if (n.SqrMagnitude() < 1e-12f || !std::isfinite(n.x + n.y + n.z)) {
        ++degenerate;
        continue;
      }
      const Vector3 face = n.Normalized();
      const int idx[3] = {ia, ib, ic};
      for (int k = 0; k < 3; ++k) {
        const Vector3 p = mesh.vertices[static_cast<size_t>(idx[k])];
        const Vector3 nn = mesh.normals.empty() ? face : mesh.normals[static_cast<size_t>(idx[k])];
        data.insert(data.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z});
      }
    }
    if (degenerate > 0) {
      Warn("degenerate:" + where, "render: the mesh of \"" + where + "\" has " + std::to_string(degenerate) +
                                      " degenerate triangles; they are left out");
    }
    g->drawn = static_cast<GLsizei>(data.size() / 6);
    if (g->drawn > 0) {
      glGenVertexArrays(1, &g->vao);
      glGenBuffers(1, &g->vbo);
      glBindVertexArray(g->vao);
      glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
      glEnableVertexAttribArray(0);
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
      // GL takes the normals' offset in the bound buffer as a pointer.
      const void* normals = reinterpret_cast<const void*>(3 * sizeof(float));  // NOLINT(performance-no-int-to-ptr)
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), normals);
      glBindVertexArray(0);
    }
  }
  MeshGpu* raw = g.get();
  meshes_.emplace(&mesh, std::move(g));
  return raw->drawn > 0 ? raw : nullptr;
}

// ---- the frame ---------------------------------------------------------------------------------

Result<FrameStats> SceneRenderer::RenderToImage(const Engine& engine, int width, int height, FrameImage& out) {
  if (!ownTarget_) ownTarget_ = std::make_unique<RenderTarget>();
  if (auto st = ownTarget_->Resize(width, height); !st) return Error{st.error()};
  const auto start = std::chrono::steady_clock::now();
  FrameStats stats = Render(engine, ownTarget_->Framebuffer(), width, height);
  ownTarget_->ReadPixels(out);
  stats.cpuMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() -
                          stats.pageWaitMilliseconds;
  return stats;
}

FrameStats SceneRenderer::Render(const Engine& engine, GLuint framebuffer, int width, int height) {
  const auto start = std::chrono::steady_clock::now();
  Frame f;
  f.width = width;
  f.height = height;
  f.screenW = std::max(1, engine.ScreenWidth());
  f.screenH = std::max(1, engine.ScreenHeight());
  f.sx = static_cast<float>(width) / static_cast<float>(f.screenW);
  f.sy = static_cast<float>(height) / static_cast<float>(f.screenH);

  if (atlasFull_) {
    atlas_->Reset();
    if (text_) text_->ForgetGlyphs();
    atlasFull_ = false;
  }
  if (sparkAtlasGeneration_ != atlas_->Generation()) {
    // A soft round spark.
    constexpr int n = 32;
    std::vector<uint8_t> px(static_cast<size_t>(n) * n * 4, 255);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const float dx = (static_cast<float>(x) + 0.5f) / n * 2 - 1, dy = (static_cast<float>(y) + 0.5f) / n * 2 - 1;
        const float d = std::sqrt(dx * dx + dy * dy);
        px[static_cast<size_t>(y * n + x) * 4 + 3] = static_cast<uint8_t>(std::clamp(1.0f - d, 0.0f, 1.0f) * 255.0f);
      }
    }
    spark_ = std::make_unique<AtlasRect>(*atlas_->Allocate(n, n));
    atlas_->Write(*spark_, px.data(), n * 4);
    sparkAtlasGeneration_ = atlas_->Generation();
  }
  f.atlasTexture = atlas_->Texture();
  for (auto& [_, m] : meshes_) m->seen = false;

  const SceneObject* effect = PostProcessObject(engine);
  if (effect) {
    if (!sceneTarget_) sceneTarget_ = std::make_unique<RenderTarget>();
    if (!sceneTarget_->Resize(width, height)) effect = nullptr;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, effect ? sceneTarget_->Framebuffer() : framebuffer);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(kClear.r, kClear.g, kClear.b, kClear.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);

  DrawBackground(engine, f);
  DrawWorld(engine, f);
  if (effect) DrawPostProcess(engine, *effect, framebuffer, f);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  DrawUi(engine, f);
  DrawWebViews(engine, f);
  if (const Gui* gui = engine.Get<Gui>(); gui && !gui->Drawn().empty()) {
    // Made when first drawn: its font atlas (the CJK font's common characters) takes a tenth of
    // a second to build, and most runs draw nothing through it.
    if (!overlay_) overlay_ = std::make_unique<ImGuiOverlay>(text_ ? fontPath_ : std::string());
    overlay_->Draw(*gui, width, height, f.screenW, f.screenH, &f.stats.drawCalls);
  }
  glDepthMask(GL_TRUE);

  // Meshes of objects that were not drawn this frame are gone or hidden: free them.
  std::erase_if(meshes_, [](const auto& kv) { return !kv.second->seen; });
  std::erase_if(fireworksSince_, [](const auto& kv) { return !kv.second.first; });
  f.stats.cpuMilliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() -
      f.stats.pageWaitMilliseconds;
  return f.stats;
}

void SceneRenderer::DrawBackground(const Engine& engine, Frame& f) {
  const FrameImage* picture = cameraPicture_ ? cameraPicture_() : nullptr;
  if (picture && picture->width > 0 && picture->height > 0 &&
      picture->rgba.size() == static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height) * 4) {
    if (!cameraTexture_) {
      glGenTextures(1, &cameraTexture_);
      glBindTexture(GL_TEXTURE_2D, cameraTexture_);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, cameraTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (picture->width != cameraTextureW_ || picture->height != cameraTextureH_) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture->width, picture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   picture->rgba.data());
      cameraTextureW_ = picture->width, cameraTextureH_ = picture->height;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture->width, picture->height, GL_RGBA, GL_UNSIGNED_BYTE,
                      picture->rgba.data());
    }
    // The camera frame fills the screen, cropped to its aspect.
    const float screenAspect = static_cast<float>(f.screenW) / static_cast<float>(f.screenH);
    const float picAspect = static_cast<float>(picture->width) / static_cast<float>(picture->height);
    float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    if (picAspect > screenAspect) {
      const float k = screenAspect / picAspect;
      u0 = (1 - k) / 2, u1 = 1 - u0;
    } else {
      const float k = picAspect / screenAspect;
      v0 = (1 - k) / 2, v1 = 1 - v0;
    }
    batch_->Begin(Matrix4::Identity(), &f.stats.drawCalls);
    batch_->SetTexture(cameraTexture_);
    batch_->Rect(-1, -1, 1, 1, u0, v0, u1, v1, Color::White());
    batch_->Flush();
    return;
  }
  if (!footage_) return;
  const Camera* cam = Camera::Main();
  const float fov = cam ? cam->fieldOfView : 60.0f;
  const float nearPlane = cam && cam->nearClipPlane > 0 ? cam->nearClipPlane : 0.3f;
  const float farPlane = cam && cam->farClipPlane > nearPlane ? cam->farClipPlane : 1000.0f;
  const float aspect = static_cast<float>(f.screenW) / static_cast<float>(f.screenH);
  // The device's camera sits at the world origin: the tracker gives poses relative to it.
  const Matrix4 device = Matrix4::Perspective(fov, aspect, nearPlane, farPlane);
  footage_->Draw(engine, device, *batch_, &f.stats.drawCalls);
}

void SceneRenderer::DrawWorld(const Engine& engine, Frame& f) {
  const Camera* cam = Camera::Main();
  if (!cam || &cam->GetEngine() != &engine) return;
  const Matrix4 vp = Matrix4::ViewProjectionOf(*cam);
  glClear(GL_DEPTH_BUFFER_BIT);
  DrawMeshes(engine, vp, f);
  DrawPlanes(engine, vp, f);
  DrawFireworks(engine, vp, f);
}

void SceneRenderer::DrawMeshes(const Engine& engine, const Matrix4& vp, Frame& f) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  Vector3 light = Vector3(0.35f, -1.0f, 0.55f).Normalized();
  for (const MeshData* mesh : engine.FindComponents<MeshData>()) {
    if (!mesh->IsActiveAndEnabled()) continue;
    const SceneObject& o = mesh->Object();
    const Renderer* renderer = o.GetComponent<Renderer>();
    if (renderer && !renderer->IsActiveAndEnabled()) continue;
    const Material* material = renderer ? renderer->CurrentMaterial() : nullptr;
    const std::string shaderName = material && material->GetShader() ? material->GetShader()->name : kDiffuseShader;
    if (shaders_->IsPostProcess(shaderName)) continue;
    MeshGpu* g = MeshOf(*mesh);
    if (!g) continue;
    const ShaderLibrary::Entry& program = shaders_->Get(shaderName);
    const Matrix4 model = Matrix4::ModelOf(o);
    const Matrix4 mvp = vp * model;
    program.program.Use();
    glUniformMatrix4fv(program.program.Uniform("uMvp"), 1, GL_FALSE, mvp.m);
    glUniformMatrix4fv(program.program.Uniform("uModel"), 1, GL_FALSE, model.m);
    const Color c = mesh->color.a > 0 ? mesh->color : PaletteColor(o.Name());
    glUniform4f(program.program.Uniform("uColor"), c.r, c.g, c.b, c.a);
    glUniform3f(program.program.Uniform("uLightDir"), light.x, light.y, light.z);
    glBindVertexArray(g->vao);
    glDrawArrays(GL_TRIANGLES, 0, g->drawn);
    ++f.stats.drawCalls;
    ++f.stats.meshes;
  }
  glBindVertexArray(0);
}

void SceneRenderer::DrawPlanes(const Engine& engine, const Matrix4& vp, Frame& f) {
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  const SpritePtr sprite = options_.planeSprite.empty()
                               ? nullptr
                               : const_cast<Engine&>(engine).GetResources().Find<Sprite>(options_.planeSprite);
  const Texture* t = TextureOf(sprite);
  batch_->Begin(vp, &f.stats.drawCalls);
  batch_->SetBlend(BlendMode::Alpha);
  atlas_->Upload();
  batch_->SetTexture(t && t->own ? t->own : f.atlasTexture);
  const float u0 = t ? t->u0 : atlas_->White().u0, u1 = t ? t->u1 : atlas_->White().u1;
  const float v0 = t ? t->v0 : atlas_->White().v0, v1 = t ? t->v1 : atlas_->White().v1;
  const Color tint = t ? Color::White() : Color{0.25f, 0.6f, 1.0f, 0.4f};
  for (const BoxCollider* box : engine.FindComponents<BoxCollider>()) {
    if (!box->IsActiveAndEnabled() || !EndsWith(box->Object().Name(), options_.planeSuffix)) continue;
    const SceneObject& o = box->Object();
    const Vector3 c = box->center;
    const float hx = box->size.x / 2, hz = box->size.z / 2, top = c.y + box->size.y / 2;
    const Vector3 p[4] = {o.TransformPoint({c.x - hx, top, c.z - hz}), o.TransformPoint({c.x - hx, top, c.z + hz}),
                          o.TransformPoint({c.x + hx, top, c.z + hz}), o.TransformPoint({c.x + hx, top, c.z - hz})};
    const Vector2 uv[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
    batch_->Quad(p, uv, tint);
  }
  atlas_->Upload();
  batch_->Flush();
}

void SceneRenderer::DrawFireworks(const Engine& engine, const Matrix4& vp, Frame& f) {
  if (options_.fireworksObjects.empty()) return;
  const Camera* cam = Camera::Main();
  const Vector3 right = cam->Object().Right(), up = cam->Object().Up();
  bool begun = false;
  engine.ForEachObject([&](SceneObject& o) {
    if (!o.ActiveInHierarchy() || !options_.fireworksObjects.count(o.Name())) return;
    auto [it, fresh] = fireworksSince_.try_emplace(&o, ObjectRef(&o), engine.Time());
    if (!fresh && it->second.first.Get() != &o) it->second = {ObjectRef(&o), engine.Time()};
    const float age = engine.Time() - it->second.second;
    if (!begun) {
      glEnable(GL_DEPTH_TEST);
      glDepthMask(GL_FALSE);
      batch_->Begin(vp, &f.stats.drawCalls);
      atlas_->Upload();
      batch_->SetTexture(f.atlasTexture);
      batch_->SetBlend(BlendMode::Additive);
      begun = true;
    }
    const Vector3 centre = o.Position();
    constexpr float kPeriod = 1.6f, kReach = 420.0f, kSize = 16.0f;
    for (size_t i = 0; i < o.ChildCount(); ++i) {
      const SceneObject* spark = o.Child(i);
      if (!spark->ActiveInHierarchy()) continue;
      // Each shower starts a little after the one before, so the bursts overlap.
      const float phase = std::fmod(age + static_cast<float>(i) * 0.2f, kPeriod) / kPeriod;
      const float reach = kReach * (1 - (1 - phase) * (1 - phase));
      const float fade = 1 - phase;
      const float hue = static_cast<float>(i) / static_cast<float>(std::max<size_t>(1, o.ChildCount()));
      const Color c{0.6f + 0.4f * std::sin(hue * 6.283f), 0.6f + 0.4f * std::sin(hue * 6.283f + 2.1f),
                    0.6f + 0.4f * std::sin(hue * 6.283f + 4.2f), fade};
      for (int j = 0; j < 18; ++j) {
        const float a = static_cast<float>(j) / 18.0f * 6.283f;
        const Vector3 local = Vector3(std::cos(a) * 0.5f, std::sin(a) * 0.8f - 0.2f, 1.0f).Normalized();
        Vector3 p = centre + spark->Rotation() * local * reach;
        p.y -= 200.0f * phase * phase;
        const Vector3 dx = right * kSize, dy = up * kSize;
        const Vector3 q[4] = {p - dx - dy, p - dx + dy, p + dx + dy, p + dx - dy};
        const AtlasRect& sp = *spark_;
        const Vector2 uv[4] = {{sp.u0, sp.v1}, {sp.u0, sp.v0}, {sp.u1, sp.v0}, {sp.u1, sp.v1}};
        batch_->Quad(q, uv, c);
      }
    }
  });
  if (begun) {
    batch_->Flush();
    batch_->SetBlend(BlendMode::Alpha);
  }
}

const SceneObject* SceneRenderer::PostProcessObject(const Engine& engine) const {
  for (const Renderer* r : engine.FindComponents<Renderer>()) {
    if (!r->IsActiveAndEnabled()) continue;
    const Material* m = r->CurrentMaterial();
    if (m && m->GetShader() && shaders_->IsPostProcess(m->GetShader()->name)) return &r->Object();
  }
  return nullptr;
}

void SceneRenderer::DrawPostProcess(const Engine&, const SceneObject& effect, GLuint framebuffer, Frame& f) {
  const Material* m = effect.GetComponent<Renderer>()->CurrentMaterial();
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, f.width, f.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  const GlProgram& post = shaders_->PostProgram(m->GetShader()->name);
  post.Use();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, sceneTarget_->ColorTexture());
  glUniform1i(post.Uniform("uScene"), 0);
  glUniform1f(post.Uniform("uAspect"), static_cast<float>(f.width) / static_cast<float>(f.height));
  for (const auto& [name, value] : m->Floats()) glUniform1f(post.Uniform(name), value);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++f.stats.drawCalls;
}

// ---- the UI ------------------------------------------------------------------------------------

void SceneRenderer::DrawUi(const Engine& engine, Frame& f) {
  std::vector<const Canvas*> roots;
  for (const Canvas* c : engine.FindComponents<Canvas>()) {
    if (!c->IsActiveAndEnabled()) continue;
    const SceneObject* parent = c->Object().Parent();
    if (parent && Canvas::Of(*parent)) continue;
    roots.push_back(c);
  }
  std::stable_sort(roots.begin(), roots.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  batch_->Begin(Matrix4::ScreenOrtho(static_cast<float>(f.screenW), static_cast<float>(f.screenH)), &f.stats.drawCalls);
  batch_->SetBlend(BlendMode::Alpha);
  batch_->SetTexture(f.atlasTexture);
  for (const Canvas* c : roots) DrawUiObject(c->Object(), ClipRect{}, f);
  atlas_->Upload();
  batch_->Flush();
}

void SceneRenderer::SolidRect(float x0, float y0, float x1, float y1, Color color, const ClipRect& clip, Frame& f) {
  const AtlasRect& w = atlas_->White();
  float u0 = w.u0, v0 = w.v0, u1 = w.u1, v1 = w.v1;
  if (!ClipQuad(x0, y0, x1, y1, u0, v0, u1, v1, clip)) return;
  atlas_->Upload();
  batch_->SetTexture(f.atlasTexture);
  batch_->Rect(x0, y0, x1, y1, w.u0, w.v0, w.u1, w.v1, color);
}

void SceneRenderer::DrawSprite(const SpritePtr& sprite, const float (&c)[8], Color color, const ClipRect& clip,
                               Frame& f) {
  const Texture* t = TextureOf(sprite);
  const AtlasRect& white = atlas_->White();
  float u0 = t ? t->u0 : white.u0, v0 = t ? t->v0 : white.v0, u1 = t ? t->u1 : white.u1, v1 = t ? t->v1 : white.v1;
  const GLuint texture = t && t->own ? t->own : f.atlasTexture;
  atlas_->Upload();
  batch_->SetTexture(texture);
  const bool axisAligned = c[0] == c[2] && c[1] == c[7] && c[4] == c[6] && c[3] == c[5];
  if (axisAligned) {
    float x0 = std::min(c[0], c[4]), x1 = std::max(c[0], c[4]), y0 = std::min(c[1], c[3]), y1 = std::max(c[1], c[3]);
    if (!ClipQuad(x0, y0, x1, y1, u0, v0, u1, v1, clip)) return;
    batch_->Rect(x0, y0, x1, y1, u0, v0, u1, v1, color);
    return;
  }
  const Vector3 p[4] = {{c[0], c[1], 0}, {c[2], c[3], 0}, {c[4], c[5], 0}, {c[6], c[7], 0}};
  const Vector2 uv[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
  batch_->Quad(p, uv, color);
}

void SceneRenderer::DrawUiObject(const SceneObject& o, const ClipRect& clip, Frame& f) {
  if (!o.ActiveInHierarchy() || clip.Empty()) return;
  const LayoutRect* lr = o.GetComponent<LayoutRect>();
  ClipRect childClip = clip;
  if (lr) {
    const auto wc = lr->WorldCorners();
    const float corners[8] = {wc[0].x, wc[0].y, wc[1].x, wc[1].y, wc[2].x, wc[2].y, wc[3].x, wc[3].y};
    const Rect sr = lr->ScreenRect();
    const ClipRect box{sr.x, sr.y, sr.x + sr.width, sr.y + sr.height};
    if (const UIImage* image = o.GetComponent<UIImage>(); image && image->Enabled()) {
      Color color = image->color;
      if (const Button* b = o.GetComponent<Button>(); b && !b->interactable) color = Scaled(color, 0.55f);
      if (const Toggle* t = o.GetComponent<Toggle>(); t && !t->interactable) color = Scaled(color, 0.55f);
      DrawSprite(image->sprite, corners, color, clip, f);
    }
    if (const Toggle* t = o.GetComponent<Toggle>(); t && t->Enabled() && t->IsOn()) {
      // An entry that is on: a gold frame and a mark at its left.
      const float k = 4;
      SolidRect(box.x0, box.y1 - k, box.x1, box.y1, kGold, clip, f);
      SolidRect(box.x0, box.y0, box.x1, box.y0 + k, kGold, clip, f);
      SolidRect(box.x0, box.y0, box.x0 + k, box.y1, kGold, clip, f);
      SolidRect(box.x1 - k, box.y0, box.x1, box.y1, kGold, clip, f);
      const float cy = (box.y0 + box.y1) / 2, s = std::min(12.0f, (box.y1 - box.y0) / 4);
      SolidRect(box.x0 + 12, cy - s, box.x0 + 12 + 2 * s, cy + s, kGold, clip, f);
    }
    if (const Text* text = o.GetComponent<Text>(); text && text->Enabled() && !text->GetText().empty()) {
      Color backing;
      ClipRect card;
      if (TextBacking(o, text->fontSize, backing, card)) {
        SolidRect(card.x0, card.y0, card.x1, card.y1, backing, clip, f);
        DrawText(text->GetText(), text->fontSize, text->color, box, clip.Intersect(card), true, f);
      } else {
        DrawText(text->GetText(), text->fontSize, text->color, box, clip, true, f);
      }
    }
    if (const ScrollView* sv = o.GetComponent<ScrollView>(); sv && sv->Enabled()) childClip = clip.Intersect(box);
  }
  for (size_t i = 0; i < o.ChildCount(); ++i) DrawUiObject(*o.Child(i), childClip, f);
}

void SceneRenderer::DrawText(const std::string& text, int fontSize, Color color, const ClipRect& box,
                             const ClipRect& clip, bool centred, Frame& f) {
  if (!text_) return;
  ++f.stats.texts;
  const int px = std::max(1, static_cast<int>(std::lround(static_cast<float>(fontSize) * f.sy)));
  const float boxW = (box.x1 - box.x0) * f.sx, boxH = (box.y1 - box.y0) * f.sy;
  const TextLayout& layout = text_->Layout(text, px, boxW);
  if (layout.lineWidths.empty()) return;
  // One line sits in the middle of its rectangle; a paragraph starts at the top left.
  const bool middle = centred && layout.lineWidths.size() == 1;
  const float top = middle ? (boxH - layout.lineHeight) / 2 : 0;
  const float baseline = (layout.lineHeight - static_cast<float>(px)) / 2 + static_cast<float>(px) * 0.84f;
  const ClipRect within = clip.Intersect(box);
  if (within.Empty()) return;
  const float left = box.x0 * f.sx, boxTop = box.y1 * f.sy;
  atlas_->Upload();
  for (const PlacedGlyph& g : layout.glyphs) {
    const float lineX = middle ? (boxW - layout.lineWidths[static_cast<size_t>(g.line)]) / 2 : 0;
    const float penX = std::round(left + lineX + g.x);
    const float baseY = std::round(boxTop - top - baseline - layout.lineHeight * static_cast<float>(g.line));
    if (g.missing) {
      // The font has nothing to show: an empty box where the character would be.
      const float w = static_cast<float>(px) * 0.5f, h = static_cast<float>(px) * 0.7f,
                  k = std::max(1.0f, static_cast<float>(px) / 14);
      const float x0 = (penX + 2) / f.sx, x1 = (penX + 2 + w) / f.sx, y0 = baseY / f.sy, y1 = (baseY + h) / f.sy;
      const float kx = k / f.sx, ky = k / f.sy;
      SolidRect(x0, y0, x1, y0 + ky, color, within, f);
      SolidRect(x0, y1 - ky, x1, y1, color, within, f);
      SolidRect(x0, y0, x0 + kx, y1, color, within, f);
      SolidRect(x1 - kx, y0, x1, y1, color, within, f);
      continue;
    }
    const auto img = text_->Glyph(px, g.glyph);
    if (!img) {
      atlasFull_ = true;
      continue;
    }
    if (img->empty) continue;
    float x0 = (penX + static_cast<float>(img->left)) / f.sx;
    float y1 = (baseY + static_cast<float>(img->top)) / f.sy;
    float x1 = x0 + static_cast<float>(img->rect.width) / f.sx;
    float y0 = y1 - static_cast<float>(img->rect.height) / f.sy;
    float u0 = img->rect.u0, v0 = img->rect.v0, u1 = img->rect.u1, v1 = img->rect.v1;
    if (!ClipQuad(x0, y0, x1, y1, u0, v0, u1, v1, within)) continue;
    batch_->SetTexture(f.atlasTexture);
    batch_->Rect(x0, y0, x1, y1, u0, v0, u1, v1, color);
  }
}

void SceneRenderer::DrawWebViews(const Engine& engine, Frame& f) {
  for (const WebView* view : engine.FindComponents<WebView>()) {
    const Rect r = view->Frame();
    if (view->Url().empty() || r.width <= 0 || r.height <= 0) continue;
    // The page's viewport is the view's frame in this picture's pixels.
    const int w = std::max(1, static_cast<int>(std::lround(r.width * f.sx)));
    const int h = std::max(1, static_cast<int>(std::lround(r.height * f.sy)));
    if (!view->Visible()) {
      if (options_.pages) options_.pages->Prepare(view->Url(), w, h);
      continue;
    }
    PageLook look;
    if (options_.pages) {
      const auto asked = std::chrono::steady_clock::now();
      look = options_.pages->Look(view->Url(), w, h);
      f.stats.pageWaitMilliseconds +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    }
    if (look.by.empty()) look.by = "a stand-in panel (its title and address)";
    pagesDrawn_[view->Url()] = look.by;
    DrawPage(*view, look, f);
  }
  // Pictures of pages no longer shown are let go.
  for (auto it = pagePictures_.begin(); it != pagePictures_.end();) {
    if (it->second.seen) {
      it->second.seen = false;
      ++it;
    } else {
      glDeleteTextures(1, &it->second.texture);
      it = pagePictures_.erase(it);
    }
  }
}

unsigned int SceneRenderer::PageTexture(const std::shared_ptr<const FrameImage>& picture, bool wrap) {
  PagePicture& p = pagePictures_[picture.get()];
  p.seen = true;
  if (p.texture) return p.texture;
  p.picture = picture;
  glGenTextures(1, &p.texture);
  glBindTexture(GL_TEXTURE_2D, p.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture->width, picture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               picture->rgba.data());
  return p.texture;
}

void SceneRenderer::DrawPage(const WebView& view, const PageLook& look, Frame& f) {
  const Rect r = view.Frame();
  const float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  const bool usable = look.picture && look.picture->width > 0 && look.picture->height > 0 &&
                      look.picture->rgba.size() ==
                          static_cast<size_t>(look.picture->width) * static_cast<size_t>(look.picture->height) * 4;
  if (look.kind == PageLook::Kind::Picture && usable) {
    batch_->Begin(Matrix4::ScreenOrtho(static_cast<float>(f.screenW), static_cast<float>(f.screenH)),
                  &f.stats.drawCalls);
    batch_->SetBlend(BlendMode::Alpha);
    batch_->SetTexture(PageTexture(look.picture, false));
    batch_->Rect(x0, y0, x1, y1, 0, 0, 1, 1, Color::White());
    batch_->Flush();
    return;
  }
  if (look.kind == PageLook::Kind::Panorama && usable && panorama_) {
    const float nx0 = x0 / static_cast<float>(f.screenW) * 2 - 1, nx1 = x1 / static_cast<float>(f.screenW) * 2 - 1;
    const float ny0 = y0 / static_cast<float>(f.screenH) * 2 - 1, ny1 = y1 / static_cast<float>(f.screenH) * 2 - 1;
    panorama_->Draw(PageTexture(look.picture, true), nx0, ny0, nx1, ny1, (r.width * f.sx) / (r.height * f.sy),
                    look.longitude, look.latitude, look.fieldOfView, &f.stats.drawCalls);
    batch_->Begin(Matrix4::ScreenOrtho(static_cast<float>(f.screenW), static_cast<float>(f.screenH)),
                  &f.stats.drawCalls);
    batch_->SetBlend(BlendMode::Alpha);
    DrawPanoramaChrome(look, x0, y0, x1, y1, f);
    atlas_->Upload();
    batch_->Flush();
    return;
  }
  if (look.kind != PageLook::Kind::StandIn)
    Warn("page:" + view.Url(), "render: the page " + view.Url() + " has no picture to draw; a stand-in is drawn");
  batch_->Begin(Matrix4::ScreenOrtho(static_cast<float>(f.screenW), static_cast<float>(f.screenH)), &f.stats.drawCalls);
  batch_->SetBlend(BlendMode::Alpha);
  DrawStandIn(view, look, f);
  atlas_->Upload();
  batch_->Flush();
}

float SceneRenderer::LineWidth(const std::string& text, float cssPixels, Frame& f) {
  if (!text_ || text.empty()) return 0;
  const int px = std::max(1, static_cast<int>(std::lround(cssPixels)));
  const TextLayout& layout = text_->Layout(text, px, 0);
  return layout.lineWidths.empty() ? 0 : layout.lineWidths.front() / f.sx;
}

void SceneRenderer::DrawLine(const std::string& text, float cssPixels, Color color, float left, float middleY,
                             const ClipRect& clip, Frame& f) {
  if (!text_ || text.empty()) return;
  // DrawText takes sizes in screen units and lays one line out from the top of its box.
  const float size = cssPixels / f.sy;
  const float line = text_->Layout(text, std::max(1, static_cast<int>(std::lround(cssPixels))), 0).lineHeight / f.sy;
  const ClipRect box{left, middleY - line, left + LineWidth(text, cssPixels, f) + size, middleY + line / 2};
  DrawText(text, static_cast<int>(std::lround(size)), color, box, clip, false, f);
}

void SceneRenderer::DrawPanoramaChrome(const PageLook& look, float x0, float y0, float x1, float y1, Frame& f) {
  // Lengths of the page's style sheet (tools/democity/viewer/pano.css) in CSS pixels, which are
  // the picture's: one screen unit is 1 / sx of them across and 1 / sy up.
  const float cx = 1 / f.sx, cy = 1 / f.sy;
  const ClipRect page{x0, y0, x1, y1};
  const float viewportW = (x1 - x0) * f.sx;
  const float titlePx = std::clamp(viewportW * 0.042f, 16.0f, 26.0f), closePx = 16, hintPx = 14;
  // The bar: padding 10 / 14 / 22, its row as high as the close link (16 px text, 8 px padding,
  // a border of 1), over a gradient from black at 55 % to nothing.
  const float row = std::max(titlePx * 1.2f, closePx * 1.2f + 2 * 8 + 2);
  const float barH = (10 + row + 22) * cy, rowMiddle = y1 - (10 + row / 2) * cy;
  constexpr int kSteps = 24;
  for (int i = 0; i < kSteps; ++i) {
    const float a = 0.55f * (1 - (static_cast<float>(i) + 0.5f) / kSteps);
    const float top = y1 - barH * static_cast<float>(i) / kSteps,
                bottom = y1 - barH * static_cast<float>(i + 1) / kSteps;
    SolidRect(x0, bottom, x1, top, {0, 0, 0, a}, page, f);
  }
  // The close link at the right: a dark pill (radius 20) with a light border and its label.
  const float labelW = LineWidth(look.closeLabel, closePx, f);
  float titleRight = x1 - 14 * cx;
  if (!look.closeLabel.empty()) {
    const float bx1 = x1 - 14 * cx, bx0 = bx1 - labelW - (2 * 18 + 2) * cx;
    const float by0 = rowMiddle - (closePx * 0.6f + 9) * cy, by1 = rowMiddle + (closePx * 0.6f + 9) * cy;
    RoundedRect(bx0, by0, bx1, by1, 20, {0, 0, 0, 0.45f}, {1, 1, 1, 0.6f}, page, f);
    DrawLine(look.closeLabel, closePx, Color::White(), bx0 + 19 * cx, rowMiddle, page, f);
    titleRight = bx0 - 12 * cx;
  }
  // The title at the left, with its shadow.
  const ClipRect titleClip = page.Intersect({x0, y0, titleRight, y1});
  DrawLine(look.title, titlePx, {0, 0, 0, 0.6f}, x0 + 14 * cx, rowMiddle - cy, titleClip, f);
  DrawLine(look.title, titlePx, Color::White(), x0 + 14 * cx, rowMiddle, titleClip, f);
  // The hint at the foot, in the middle: 18 px up, padding 6 / 14, on black at 45 %.
  if (!look.hint.empty()) {
    const float w = LineWidth(look.hint, hintPx, f) + 2 * 14 * cx, hh = (hintPx * 1.2f + 12) * cy;
    const float mid = (x0 + x1) / 2, bottom = y0 + 18 * cy;
    RoundedRect(mid - w / 2, bottom, mid + w / 2, bottom + hh, 14, {0, 0, 0, 0.45f}, {0, 0, 0, 0}, page, f);
    DrawLine(look.hint, hintPx, Color::White(), mid - w / 2 + 14 * cx, bottom + hh / 2, page, f);
  }
}

void SceneRenderer::RoundedRect(float x0, float y0, float x1, float y1, float radius, Color fill, Color border,
                                const ClipRect& clip, Frame& f) {
  // Row by row of the picture's pixels, each inset by the rounding at its height; the border is
  // one pixel along the edge, each row's piece reaching to where the next row's edge lies.
  const float cx = 1 / f.sx, cy = 1 / f.sy;
  const float heightPx = (y1 - y0) * f.sy, widthPx = (x1 - x0) * f.sx;
  const float r = std::min({radius, heightPx / 2, widthPx / 2});
  const int rows = std::max(1, static_cast<int>(std::lround(heightPx)));
  auto inset = [&](float rowMiddle) {
    const float d = std::min(rowMiddle, heightPx - rowMiddle);
    return d >= r ? 0.0f : r - std::sqrt(std::max(0.0f, r * r - (r - d) * (r - d)));
  };
  for (int i = 0; i < rows; ++i) {
    const float b = y0 + static_cast<float>(i) * cy, t = std::min(y1, b + cy);
    const float in = inset(static_cast<float>(i) + 0.5f);
    SolidRect(x0 + in * cx, b, x1 - in * cx, t, fill, clip, f);
    if (border.a <= 0) continue;
    if (i == 0 || i == rows - 1) {
      SolidRect(x0 + in * cx, b, x1 - in * cx, t, border, clip, f);
      continue;
    }
    const float next = inset(static_cast<float>(i < rows / 2 ? i : i + 1) + (i < rows / 2 ? -0.5f : 0.5f));
    const float reach = std::max(1.0f, std::abs(next - in) + 1);
    const float from = std::min(in, next);
    SolidRect(x0 + from * cx, b, x0 + (from + reach) * cx, t, border, clip, f);
    SolidRect(x1 - (from + reach) * cx, b, x1 - from * cx, t, border, clip, f);
  }
}

void SceneRenderer::DrawStandIn(const WebView& view, const PageLook& look, Frame& f) {
  const Rect r = view.Frame();
  const float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  const ClipRect all{x0, y0, x1, y1};
  const std::string& title = look.title;
  const float bar = std::min(64.0f, r.height / 4);
  SolidRect(x0, y0, x1, y1, {0.93f, 0.94f, 0.96f, 1}, all, f);
  SolidRect(x0, y1 - bar, x1, y1, {0.13f, 0.17f, 0.25f, 1}, all, f);
  SolidRect(x0 + 16, y1 - bar - 44, x1 - 16, y1 - bar - 10, {1, 1, 1, 1}, all, f);
  DrawText(title.empty() ? view.Url() : title, 28, Color::White(), {x0 + 20, y1 - bar, x1 - 20, y1}, all, true, f);
  DrawText(view.Url(), 18, {0.3f, 0.33f, 0.4f, 1}, {x0 + 28, y1 - bar - 44, x1 - 28, y1 - bar - 10}, all, true, f);
  if (!title.empty()) DrawText(title, 44, {0.2f, 0.25f, 0.35f, 1}, {x0, y0, x1, y1 - bar - 44}, all, true, f);
  if (view.Loading()) SolidRect(x0, y1 - bar - 4, x0 + r.width * 0.35f, y1 - bar, {0.3f, 0.6f, 1, 1}, all, f);
}

}  // namespace engine
