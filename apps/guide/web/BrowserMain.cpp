// The guide in a browser's page (build/web/index.html): the same app as `guide play`, with the
// web wing's backends. The program runs on a thread of its own (PROXY_TO_PTHREAD) and returns
// once the frames run on the browser's animation frames (BrowserShell.h); what it made lives
// for the page's life.
//
// The content (the demo city's sprites, scenes, package and target database, the font) is in
// the page's file system under /content (the site's preloaded data); the data folder is
// /data/guide, which the page keeps in the origin's IndexedDB (site/guide-pre.js); the asset
// server is the page's own origin, which serves the site beside the city (`guide serve`).
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppHost.h"
#include "RunPicture.h"
#include "platform/audio/Mixer.h"
#include "platform/base/TraceKinds.h"
#include "platform/input/Input.h"
#include "platform/render/SceneRenderer.h"
#include "platform/scene/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/web/BrowserCamera.h"
#include "platform/web/BrowserShell.h"
#include "ui/UIControl.h"

namespace {

constexpr const char* kQuitHint = "再按一次退出";

// Questions of the page (where an object is on the screen), answered at the next frame.
std::mutex g_mutex;
std::vector<std::pair<int, std::string>> g_questions;

char* ForPage(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

std::string PageOrigin() {
  // clang-format off
  char* origin = reinterpret_cast<char*>(MAIN_THREAD_EM_ASM_INT({
    const s = location.origin;
    const n = lengthBytesUTF8(s) + 1;
    const p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
  }));
  // clang-format on
  std::string out = origin ? origin : "";
  std::free(origin);
  return out;
}

// Where `name` (an object's path or name) is on the page: the middle of a UI element's
// rectangle, or an object's position seen by the main camera, in CSS pixels of the canvas.
std::string Locate(engine::Engine& e, const engine::ScreenMapping& m, const std::string& name) {
  engine::SceneObject* o = e.Find(name);
  if (!o) o = e.FindAny(name);
  if (!o || !o->ActiveInHierarchy()) return "null";
  engine::Vector2 at;
  if (auto* rect = o->GetComponent<engine::LayoutRect>(); rect && engine::Canvas::Of(*o)) {
    const engine::Rect r = rect->ScreenRect();
    at = {r.x + r.width / 2, r.y + r.height / 2};
  } else {
    engine::Camera* cam = engine::Camera::Main();
    if (!cam) return "null";
    const engine::Vector3 sp = cam->WorldToScreenPoint(o->Position());
    if (sp.z <= 0) return "null";
    at = {sp.x, sp.y};
  }
  const float k = m.Scale();
  char text[96];
  std::snprintf(text, sizeof text, "{\"x\":%.1f,\"y\":%.1f}", at.x / k, m.windowHeight - at.y / k);
  return text;
}

struct Program {
  std::unique_ptr<guide_program::AppHost> host;
  std::unique_ptr<engine::BrowserShell> shell;
  std::unique_ptr<engine::SceneRenderer> renderer;
  engine::Mixer* mixer = nullptr;
  std::vector<float> sound;
  // The trace's lines of this frame, for the page (its tests and its console).
  // (The sink hears events of the engine's other threads too.)
  std::mutex traceMutex;
  std::string traceLines;
  bool backReleased = false;
  engine::Subscription tracing;  // the sink above, unhooked before the host goes
};

void Fail(const std::string& what) {
  std::fprintf(stderr, "guide: %s\n", what.c_str());
  // clang-format off
  MAIN_THREAD_ASYNC_EM_ASM({ const t = UTF8ToString($0); _free($0); guidePage.failed(t); }, ForPage(what));
  // clang-format on
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void guide_page_locate(int question, const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_questions.emplace_back(question, name ? name : "");
}

int main() {
  auto* p = new Program;
  guide_program::AppOptions app;
  app.contentDir = "/content";
  app.sceneDir = "/content/scenes";
  app.dataDir = "/data/guide";
  app.assets = PageOrigin();
  app.realTime = true;
  app.openCamera = [] { return engine::OpenBrowserCamera(60); };
  p->host = std::make_unique<guide_program::AppHost>(app);
  guide_program::AppHost& host = *p->host;
  if (auto st = host.Boot(); !st) {
    Fail(st.error());
    return 3;
  }
  engine::Engine& e = host.E();
  engine::BrowserShellOptions options;
  options.allowedPages = {host.AssetBase() + "/pano/"};
  auto shell = engine::BrowserShell::Open(e, options);
  if (!shell) {
    Fail(shell.error());
    return 3;
  }
  p->shell = std::move(*shell);
  e.Provide<engine::PermissionService>(
      std::make_unique<engine::BrowserPermissionService>(e, host.DataDir() + "/permissions.json"));
  p->mixer = static_cast<engine::Mixer*>(e.Provide<engine::AudioOutput>(std::make_unique<engine::Mixer>()));

  engine::RenderOptions drawing = guide_program::RenderOptionsFor(host);
  drawing.fontPath = "/content/font.ttf";
  drawing.targetsFolder.clear();
  auto renderer = engine::SceneRenderer::Create(drawing);
  if (!renderer) {
    Fail("the page's picture cannot be drawn: " + renderer.error());
    return 3;
  }
  p->renderer = std::move(*renderer);

  p->tracing = e.GetTrace().AddSink([p](const engine::TraceEvent& ev) {
    std::lock_guard<std::mutex> lock(p->traceMutex);
    if (ev.kind == engine::kinds::kInputBackKey && ev.Get(engine::keys::kPhase) == "up") p->backReleased = true;
    p->traceLines += ev.ToJson();
    p->traceLines += '\n';
  });
  p->shell->SetDrawer([p](int w, int h) { p->renderer->Render(p->host->E(), 0, w, h); });
  p->shell->SetAfterFrame([p] {
    engine::Engine& e = p->host->E();
    bool backReleased = false;
    std::string lines;
    {
      std::lock_guard<std::mutex> lock(p->traceMutex);
      std::swap(backReleased, p->backReleased);
      lines.swap(p->traceLines);
    }
    if (backReleased) {
      auto controls = e.FindComponents<guide::UIControl>();
      if (!controls.empty() && controls.front()->count == 1) {
        // clang-format off
        MAIN_THREAD_ASYNC_EM_ASM({ const t = UTF8ToString($0); _free($0); guidePage.notice(t, $1); },
                                 ForPage(kQuitHint), static_cast<double>(guide::UIControl::kQuitWindow));
        // clang-format on
      }
    }
    // The sound of the frame, mixed up to its game time, to the page's AudioWorklet.
    p->sound.clear();
    p->mixer->RenderUntil(static_cast<double>(e.TimeMicros()) / 1e6, p->sound);
    if (!p->sound.empty()) {
      auto* copy = static_cast<float*>(std::malloc(p->sound.size() * sizeof(float)));
      std::memcpy(copy, p->sound.data(), p->sound.size() * sizeof(float));
      // clang-format off
      MAIN_THREAD_ASYNC_EM_ASM({ guidePage.sound($0, $1); }, copy, static_cast<int>(p->sound.size()));
      // clang-format on
    }
    std::vector<std::pair<int, std::string>> questions;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      questions.swap(g_questions);
    }
    for (const auto& [id, name] : questions) {
      // clang-format off
      MAIN_THREAD_ASYNC_EM_ASM({ const t = UTF8ToString($1); _free($1); guidePage.answer($0, t); },
                               id, ForPage(Locate(e, p->shell->Mapping(), name)));
      // clang-format on
    }
    char stats[160];
    std::snprintf(stats, sizeof stats,
                  "{\"frame\":%llu,\"stepMs\":%.3f,\"drawMs\":%.3f,\"cameraPageMs\":%.3f,\"cameraReadMs\":%.3f,"
                  "\"cameraFrames\":%lld}",
                  static_cast<unsigned long long>(p->shell->FramesRun()), p->shell->LastStepMilliseconds(),
                  p->shell->LastDrawMilliseconds(), engine::BrowserCameraPageMilliseconds(),
                  engine::BrowserCameraReadMilliseconds(), static_cast<long long>(engine::BrowserCameraFrames()));
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ const t = UTF8ToString($0); _free($0); const s = UTF8ToString($1); _free($1);
                               guidePage.frame(t, s); }, ForPage(lines), ForPage(stats));
    // clang-format on
  });
  if (auto st = e.LoadSceneNow("Home"); !st) {
    Fail(st.error());
    return 1;
  }
  // clang-format off
  MAIN_THREAD_ASYNC_EM_ASM({ guidePage.started(); });
  // clang-format on
  p->shell->Run();
  emscripten_exit_with_live_runtime();
  return 0;
}
