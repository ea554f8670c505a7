// Shared pieces of the renderer's tests: one headless GL context and renderer for the whole
// binary, the AR scene booted through the program's AppHost, and pixel probes in the app's
// screen coordinates (origin bottom left).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "AppHost.h"
#include "platform/render/GlContext.h"
#include "platform/render/SceneRenderer.h"

namespace render_test {

// The renderer every test shares (made once; the context stays current on the test thread).
// Null, with the reason, when there is no EGL device.
engine::SceneRenderer* SharedRenderer(std::string* why = nullptr);

#define REQUIRE_RENDERER()                                                       \
  std::string whyNoRenderer;                                                     \
  engine::SceneRenderer* renderer = render_test::SharedRenderer(&whyNoRenderer); \
  if (!renderer) GTEST_SKIP() << whyNoRenderer

// Renders the engine's frame at width x height (answers an empty picture on failure).
engine::FrameImage Render(engine::SceneRenderer& r, const engine::Engine& e, int width, int height);

// The app booted with the demo city and the AR scene loaded, the tracker started.
std::unique_ptr<guide_program::AppHost> BootArScene(int screenWidth = 1920, int screenHeight = 1080);
// Scripts a target found at a pose from the next frame.
void FindTarget(guide_program::AppHost& host, const std::string& key, engine::Vector3 position, engine::Vector3 euler);

// The largest channel difference of the pixel under an app screen point in two frames of the
// same size, rendered for a screen of screenWidth x screenHeight.
int DiffAt(const engine::FrameImage& a, const engine::FrameImage& b, const engine::Engine& e, engine::Vector2 screen);
// The pixel under an app screen point.
const uint8_t* PixelAt(const engine::FrameImage& image, const engine::Engine& e, engine::Vector2 screen);

// Where golden frames are kept, and whether to write them anew.
std::string GoldenDir();
bool RegenerateGoldens();

}  // namespace render_test
