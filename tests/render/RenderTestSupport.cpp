#include "RenderTestSupport.h"

#include <algorithm>
#include <cmath>

#include "RunPicture.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/scene/Engine.h"

namespace render_test {

engine::SceneRenderer* SharedRenderer(std::string* why) {
  static std::unique_ptr<engine::HeadlessGlContext> context;
  static std::unique_ptr<engine::SceneRenderer> renderer;
  static std::string error;
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto ctx = engine::HeadlessGlContext::Create();
    if (!ctx) {
      error = ctx.error();
    } else {
      context = std::move(*ctx);
      engine::RenderOptions options;
      options.targetsFolder = std::string(GUIDE_CONTENT_DIR) + "/targets";
      options.camera = guide_program::PrintedTargetsCamera();
      auto r = engine::SceneRenderer::Create(options);
      if (r) {
        renderer = std::move(*r);
      } else {
        error = r.error();
      }
    }
  }
  if (context) (void)context->MakeCurrent();
  if (why) *why = error;
  return renderer.get();
}

engine::FrameImage Render(engine::SceneRenderer& r, const engine::Engine& e, int width, int height) {
  SharedRenderer();
  engine::FrameImage out;
  auto stats = r.RenderToImage(e, width, height, out);
  EXPECT_TRUE(stats.ok()) << stats.error();
  return out;
}

std::unique_ptr<guide_program::AppHost> BootArScene(int screenWidth, int screenHeight) {
  guide_program::AppOptions options;
  options.assets = "embedded";
  options.screenWidth = screenWidth;
  options.screenHeight = screenHeight;
  auto host = std::make_unique<guide_program::AppHost>(options);
  auto booted = host->Boot();
  EXPECT_TRUE(booted.ok()) << booted.error();
  if (!booted) return nullptr;
  // Consent given and the camera allowed, as after the start scene.
  host->E().Prefs().SetInt("HasReadPrivacy", 1);
  host->Permissions().SetGranted("android.permission.CAMERA", true);
  // The start scene goes on to the AR scene by itself; the app wires its targets a second later.
  auto loaded = host->E().LoadSceneNow("Home");
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  host->E().RunFor(3.0f);
  EXPECT_EQ(host->E().ActiveSceneName(), "Scene/main_2018");
  return host;
}

void FindTarget(guide_program::AppHost& host, const std::string& key, engine::Vector3 position, engine::Vector3 euler) {
  engine::TrackingScriptStep s;
  s.target = key;
  s.status = engine::TrackingStatus::Tracked;
  s.position = position;
  s.eulerAngles = euler;
  host.Tracker().ScriptFromNextFrame(s);
}

const uint8_t* PixelAt(const engine::FrameImage& image, const engine::Engine& e, engine::Vector2 screen) {
  const float sx = static_cast<float>(image.width) / static_cast<float>(e.ScreenWidth());
  const float sy = static_cast<float>(image.height) / static_cast<float>(e.ScreenHeight());
  const int x = std::clamp(static_cast<int>(screen.x * sx), 0, image.width - 1);
  const int y = std::clamp(image.height - 1 - static_cast<int>(screen.y * sy), 0, image.height - 1);
  return image.At(x, y);
}

int DiffAt(const engine::FrameImage& a, const engine::FrameImage& b, const engine::Engine& e, engine::Vector2 screen) {
  const uint8_t* p = PixelAt(a, e, screen);
  const uint8_t* q = PixelAt(b, e, screen);
  int d = 0;
  for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p[c]) - int(q[c])));
  return d;
}

std::string GoldenDir() { return std::string(GUIDE_SOURCE_DIR) + "/tests/render/golden"; }

bool RegenerateGoldens() {
  const char* v = std::getenv("GUIDE_REGENERATE_GOLDENS");
  return v && *v && std::string(v) != "0";
}

}  // namespace render_test

// Under the address sanitizer, the leak check at the end of a test process stops every thread
// and scans them; after a recorded run the GL driver's and the video encoder's threads are
// still going down, and the checker's own tracer then faults now and again ("Tracer caught
// signal 11", "LeakSanitizer has encountered a fatal error"), failing a test that passed. The
// render tests therefore run without the leak check; every other check of the sanitizers stays.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name is the sanitizer runtime's hook
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
