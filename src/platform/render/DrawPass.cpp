/*
 * Draws one frame's list in a fixed order: camera picture, world, optional post effect, UI, pages
 * and last the GUI overlay. Texture cache, text, painter and sparks share one atlas. When it fills
 * up during a frame, that is only noted, and the atlas is emptied at the start of the next frame,
 * so that rectangles already handed out keep their meaning until the frame is done. Pictures added
 * to the atlas have to be uploaded before the batch that samples them is flushed.
 */
#include "platform/render/detail/DrawPass.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/base/Log.h"
#include "platform/scene/Material.h"

namespace engine {

namespace {

constexpr int kAtlasSize = 2048;
constexpr Color kClear{0.08f, 0.09f, 0.11f, 1};
// The light of meshes, from above and in front.
const Vector3 kLight = Vector3(0.35f, -1.0f, 0.55f).Normalized();

}  // namespace

// The painter starts without a text renderer; Create hands it one once a font has opened.
DrawPass::DrawPass(ShaderLibrary& shaders)
    : shaders_(shaders),
      atlas_(kAtlasSize),
      textures_(atlas_, warnings_),
      meshes_(warnings_),
      painter_(batch_, atlas_, textures_, nullptr) {}

DrawPass::~DrawPass() = default;

// The panorama pass is required and its error is passed on. A font that is missing or does not
// open costs only a warning: text_ stays null and the rest still draws.
Result<std::unique_ptr<DrawPass>> DrawPass::Create(ShaderLibrary& shaders, const std::string& fontPath,
                                                   const std::string& targetsFolder) {
  std::unique_ptr<DrawPass> pass(new DrawPass(shaders));
  auto panorama = PanoramaPass::Create();
  if (!panorama) return Error{panorama.error()};
  pass->pages_ =
      std::make_unique<PagePainter>(pass->painter_, pass->batch_, pass->atlas_, std::move(*panorama), pass->warnings_);
  pass->fontPath_ = fontPath;
  if (fontPath.empty()) {
    LogWarning("render: no CJK font found (install fonts-wqy-microhei); texts are not drawn");
  } else if (auto text = TextRenderer::Open(fontPath, pass->atlas_)) {
    pass->text_ = std::move(*text);
    pass->painter_.SetText(pass->text_.get());
  } else {
    LogWarning("render: " + text.error() + "; texts are not drawn");
  }
  // With no folder footage_ stays null, and Background then leaves out the printed targets.
  if (!targetsFolder.empty()) pass->footage_ = std::make_unique<TargetFootage>(targetsFolder);
  return pass;
}

void DrawPass::BeginFrame() {
  // Glyph rectangles point into the atlas, so they must be forgotten together with its contents;
  // otherwise texts would sample whatever is put there next.
  if (atlasFull_) {
    atlas_.Reset();
    if (text_) text_->ForgetGlyphs();
    atlasFull_ = false;
    textures_.ClearAtlasFull();
  }
  // The spark's rectangle belongs to one generation of the atlas, so it is drawn and placed again
  // whenever the generation differs from the recorded one.
  if (sparkAtlasGeneration_ != atlas_.Generation()) {
    // A soft round spark.
    constexpr int n = 32;
    std::vector<uint8_t> px(static_cast<size_t>(n) * n * 4, 255);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const float dx = (static_cast<float>(x) + 0.5f) / n * 2 - 1, dy = (static_cast<float>(y) + 0.5f) / n * 2 - 1;
        // Distance from the middle, where 1 touches the edges. Pixel (16, 16) has d = 0.044 and
        // alpha 243; the corner pixel (0, 0) has d = 1.37, which the clamp turns into alpha 0.
        // Colour stays white, so the quad's tint decides it.
        const float d = std::sqrt(dx * dx + dy * dy);
        px[static_cast<size_t>(y * n + x) * 4 + 3] = static_cast<uint8_t>(std::clamp(1.0f - d, 0.0f, 1.0f) * 255.0f);
      }
    }
    spark_ = *atlas_.Allocate(n, n);
    atlas_.Write(spark_, px.data(), n * 4);
    sparkAtlasGeneration_ = atlas_.Generation();
  }
}

void DrawPass::Draw(const DrawList& list, unsigned int framebuffer, FrameStats& stats) {
  BeginFrame();
  const FrameSize& f = list.size;
  painter_.Begin(f, stats);
  // If the off-screen target cannot be sized, the scene goes straight to the caller's framebuffer
  // and the effect is skipped for this frame.
  const bool post = list.post.material && sceneTarget_.Resize(f.width, f.height).ok();
  glBindFramebuffer(GL_FRAMEBUFFER, post ? sceneTarget_.Framebuffer() : framebuffer);
  glViewport(0, 0, f.width, f.height);
  // glClear obeys the scissor box and the depth mask, so both are opened first; otherwise part of
  // the last picture or its depth could remain.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(kClear.r, kClear.g, kClear.b, kClear.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);

  Background(list, stats);
  World(list, stats);
  // Runs before the UI, so the effect changes only camera picture and world. It also leaves the
  // caller's framebuffer bound, which everything after it draws into.
  if (post) Post(list, framebuffer, stats);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  Ui(list, stats);
  for (const PageItem& page : list.pages) pages_->Draw(page);
  pages_->EndFrame();
  if (list.gui) {
    // Made when first drawn: its font atlas (the CJK font's common characters) takes a tenth of
    // a second to build, and most runs draw nothing through it.
    if (!overlay_) overlay_ = std::make_unique<ImGuiOverlay>(text_ ? fontPath_ : std::string());
    overlay_->Draw(*list.gui, f.width, f.height, f.screenW, f.screenH, &stats.drawCalls);
  }
  glDepthMask(GL_TRUE);
  // Meshes of objects that were not drawn this frame are gone or hidden: free them.
  meshes_.EndFrame();
  // Only recorded here; BeginFrame acts on it before the next frame places anything.
  atlasFull_ = textures_.AtlasFull() || painter_.AtlasFull();
}

void DrawPass::Background(const DrawList& list, FrameStats& stats) {
  const CameraView& view = list.camera;
  // A usable camera frame wins over the printed targets. With neither, the clear colour remains as
  // the background.
  if (view.frame.Usable()) {
    camera_.Draw(view.frame, list.size, &stats.drawCalls);
    return;
  }
  if (!footage_ || !view.printed) return;
  footage_->Draw(view.prints, list.deviceProjection, batch_, &stats.drawCalls);
}

void DrawPass::World(const DrawList& list, FrameStats& stats) {
  if (!list.world) return;
  const Matrix4& vp = list.viewProjection;
  // The world starts from empty depth, whatever the background wrote, so the background cannot
  // hide a mesh.
  glClear(GL_DEPTH_BUFFER_BIT);
  // Meshes, lit.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  for (const MeshItem& item : list.meshes) {
    const MeshCache::Mesh* g = meshes_.Of(*item.mesh);
    // Null means the mesh has nothing to draw, for example because its indices do not fit its
    // vertices.
    if (!g) continue;
    const GlProgram& program = item.material ? shaders_.MaterialProgram() : shaders_.Get(item.shader).program;
    const Matrix4 mvp = vp * item.model;
    program.Use();
    glUniformMatrix4fv(program.Uniform("uMvp"), 1, GL_FALSE, mvp.m);
    glUniformMatrix4fv(program.Uniform("uModel"), 1, GL_FALSE, item.model.m);
    glUniform4f(program.Uniform("uColor"), item.color.r, item.color.g, item.color.b, item.color.a);
    glUniform3f(program.Uniform("uLightDir"), kLight.x, kLight.y, kLight.z);
    if (item.material) {
      const GlTexture* texture = item.texture ? textures_.MaterialOf(*item.texture) : nullptr;
      glActiveTexture(GL_TEXTURE0);
      // Binding 0 keeps the previous item's texture from staying on the unit, and uHasTexture
      // tells the program which case it has.
      glBindTexture(GL_TEXTURE_2D, texture ? texture->Id() : 0);
      glUniform1i(program.Uniform("uBaseColor"), 0);
      glUniform1f(program.Uniform("uHasTexture"), texture ? 1.0f : 0.0f);
      glUniform1f(program.Uniform("uMetallic"), item.metallic);
      glUniform1f(program.Uniform("uRoughness"), item.roughness);
      const Vector3& eye = list.cameraPosition;
      glUniform3f(program.Uniform("uCamera"), eye.x, eye.y, eye.z);
    }
    glBindVertexArray(g->vao.Id());
    // The cache expands triangles into separate vertices, so there are no indices and drawn counts
    // vertices.
    glDrawArrays(GL_TRIANGLES, 0, g->drawn);
    ++stats.drawCalls;
    ++stats.meshes;
  }
  glBindVertexArray(0);
  // Sprite planes, blended over what lies behind them.
  glEnable(GL_DEPTH_TEST);
  // Planes are tested against the meshes' depth but write none, so among themselves the list's
  // order decides what lies on top.
  glDepthMask(GL_FALSE);
  batch_.Begin(vp, &stats.drawCalls);
  batch_.SetBlend(BlendMode::Alpha);
  atlas_.Upload();
  for (const PlaneItem& plane : list.planes) {
    const TextureCache::Texture* t = plane.sprite ? textures_.Of(*plane.sprite) : nullptr;
    batch_.SetTexture(t && t->own ? t->own.Id() : atlas_.Texture());
    const AtlasRect& white = atlas_.White();
    const float u0 = t ? t->u0 : white.u0, u1 = t ? t->u1 : white.u1;
    const float v0 = t ? t->v0 : white.v0, v1 = t ? t->v1 : white.v1;
    // A plane without a texture shows as see-through blue over the atlas's white spot, and its own
    // colour is not used.
    const Color tint = t ? plane.color : Color{0.25f, 0.6f, 1.0f, 0.4f};
    const Vector2 uv[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
    batch_.Quad(plane.corners, uv, tint);
  }
  // Looking up sprites in the loop can add pictures to the atlas after the upload above; they must
  // be there before the flush draws with them.
  atlas_.Upload();
  batch_.Flush();
  // Sparks, added to the picture.
  if (!list.sparks.empty()) {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    batch_.Begin(vp, &stats.drawCalls);
    atlas_.Upload();
    batch_.SetTexture(atlas_.Texture());
    batch_.SetBlend(BlendMode::Additive);
    const AtlasRect& sp = spark_;
    const Vector2 uv[4] = {{sp.u0, sp.v1}, {sp.u0, sp.v0}, {sp.u1, sp.v0}, {sp.u1, sp.v1}};
    for (const SparkItem& s : list.sparks) {
      // Camera axes turn the spark to face the viewer. The size is half an edge: 0.1 gives a quad
      // 0.2 wide. Corners run from lower left upwards and round, in step with uv.
      const Vector3 dx = list.cameraRight * s.size, dy = list.cameraUp * s.size;
      const Vector3 p = s.position;
      const Vector3 q[4] = {p - dx - dy, p - dx + dy, p + dx + dy, p + dx - dy};
      batch_.Quad(q, uv, s.color);
    }
    batch_.Flush();
    batch_.SetBlend(BlendMode::Alpha);
  }
}

// Needs a material with a shader, and the scene already drawn into sceneTarget_; Draw calls it
// only when both the material and the target are there.
void DrawPass::Post(const DrawList& list, unsigned int framebuffer, FrameStats& stats) {
  const Material* m = list.post.material;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, list.size.width, list.size.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  const GlProgram& post = shaders_.PostProgram(m->GetShader()->name);
  post.Use();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, sceneTarget_.ColorTexture());
  glUniform1i(post.Uniform("uScene"), 0);
  glUniform1f(post.Uniform("uAspect"), static_cast<float>(list.size.width) / static_cast<float>(list.size.height));
  // The material's float names are used directly as uniform names, so they must match those in the
  // post shader.
  for (const auto& [name, value] : m->Floats()) glUniform1f(post.Uniform(name), value);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats.drawCalls;
}

void DrawPass::Ui(const DrawList& list, FrameStats& stats) {
  const FrameSize& f = list.size;
  // Positions are in screen units while the viewport is in framebuffer pixels, so the UI scales
  // with the target: x = 540 on a 1080-wide screen lands at pixel 270 of a 540-wide frame. Depth
  // testing is off, so later items cover earlier ones.
  batch_.Begin(Matrix4::ScreenOrtho(static_cast<float>(f.screenW), static_cast<float>(f.screenH)), &stats.drawCalls);
  batch_.SetBlend(BlendMode::Alpha);
  batch_.SetTexture(atlas_.Texture());
  for (const UiItem& item : list.ui) {
    switch (item.kind) {
      case UiItem::Kind::Sprite: {
        static const SpritePtr kNone;
        painter_.Sprite(item.sprite ? *item.sprite : kNone, item.corners, item.color, item.clip);
        break;
      }
      case UiItem::Kind::Solid:
        painter_.SolidRect(item.box.x0, item.box.y0, item.box.x1, item.box.y1, item.color, item.clip);
        break;
      case UiItem::Kind::Text:
        painter_.Text(*item.text, item.fontSize, item.color, item.box, item.clip, item.centred);
        break;
    }
  }
  // Texts and sprites of the loop may have added to the atlas, so it is uploaded before the quads
  // that sample it are flushed.
  atlas_.Upload();
  batch_.Flush();
}

}  // namespace engine
