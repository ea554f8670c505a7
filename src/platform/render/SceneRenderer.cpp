/*
 * Renders a frame of the scene in two steps: view_ builds list_ from the engine, and pass_ draws
 * that list into the framebuffer given. Create makes the parts in the order they depend on each
 * other and hands back either a whole renderer or an error. RenderToImage wraps Render with a
 * target of its own and a read-back. The font search and the shader registration stand beside the
 * class as plain functions.
 */
#include "platform/render/SceneRenderer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/render/detail/DrawList.h"
#include "platform/render/detail/DrawPass.h"
#include "platform/render/detail/SceneView.h"
#include "platform/render/detail/ShaderLibrary.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Shader.h"

namespace engine {

// Rectangles that lie apart give a reversed one, such as 20 to 10 from 0 to 10 and 20 to 30, which
// Empty reports.
ClipRect ClipRect::Intersect(const ClipRect& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

std::string FindCjkFont() {
  for (const char* p :
       {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"}) {
    // With an error code, exists does not throw; a path that cannot be checked is passed over.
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

SceneRenderer::SceneRenderer() = default;
// The pass goes first: its GL objects go in the context, before the programs it uses.
SceneRenderer::~SceneRenderer() {
  // Resetting by hand keeps this order even if the fields are rearranged.
  ownTarget_.reset();
  pass_.reset();
  view_.reset();
  shaders_.reset();
}

Result<std::unique_ptr<SceneRenderer>> SceneRenderer::Create(RenderOptions options) {
  std::unique_ptr<SceneRenderer> r(new SceneRenderer());
  r->options_ = std::move(options);
  auto shaders = ShaderLibrary::Build();
  if (!shaders) return Error{shaders.error()};
  // The shaders come first because the pass and the view are both made from them.
  r->shaders_ = std::move(*shaders);
  r->fontPath_ = r->options_.fontPath.empty() ? FindCjkFont() : r->options_.fontPath;
  auto pass = DrawPass::Create(*r->shaders_, r->fontPath_, r->options_.targetsFolder);
  if (!pass) return Error{pass.error()};
  r->pass_ = std::move(*pass);
  r->view_ = std::make_unique<SceneView>(r->options_, *r->shaders_);
  r->list_ = std::make_unique<DrawList>();
  return r;
}

const std::map<std::string, std::string>& SceneRenderer::PagesDrawn() const { return view_->PagesDrawn(); }
int64_t SceneRenderer::CameraUploads() const { return pass_->Camera().Uploads(); }

Result<FrameStats> SceneRenderer::RenderToImage(const Engine& engine, int width, int height, FrameImage& out) {
  // Made at the first call and reused; while the size stays the same, Resize allocates nothing.
  if (!ownTarget_) ownTarget_ = std::make_unique<RenderTarget>();
  if (auto st = ownTarget_->Resize(width, height); !st) return Error{st.error()};
  const auto start = std::chrono::steady_clock::now();
  FrameStats stats = Render(engine, ownTarget_->Framebuffer(), width, height);
  ownTarget_->ReadPixels(out);
  // Replaces Render's own figure so that the read-back counts too: 30 ms in all, with 20 of them
  // spent waiting for pages, gives 10.
  stats.cpuMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() -
                          stats.pageWaitMilliseconds;
  return stats;
}

FrameStats SceneRenderer::Render(const Engine& engine, unsigned int framebuffer, int width, int height) {
  const auto start = std::chrono::steady_clock::now();
  FrameStats stats;
  // Build has to run before Draw, which takes its work from the list; the same list_ object serves
  // each frame.
  view_->Build(engine, width, height, *list_, stats);
  pass_->Draw(*list_, framebuffer, stats);
  stats.cpuMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() -
                          stats.pageWaitMilliseconds;
  return stats;
}

}  // namespace engine
