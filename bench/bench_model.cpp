// A large city model on the target: a generated 20 MB glTF binary (a wall of 440 x 440 quads
// with normals and texture coordinates, and a 4096 x 4096 base-colour picture) goes through the
// city builder into its model pack once; each iteration then does what follows a model's fetch
// on the device: open the pack's bytes, take the template out (the meshes and the picture
// decoded), instantiate it, and render and read back the first 1280x720 frame with it (the
// picture uploaded with its mipmaps, the meshes' buffers made). Goal: at most 1 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "AppHost.h"
#include "GltfModel.h"
#include "SampleGltf.h"
#include "assets/LoadAsset.h"
#include "platform/Platform.h"
#include "platform/assets/AssetPack.h"
#include "platform/render/GlContext.h"
#include "platform/render/SceneRenderer.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_LargeModelFirstFrameAfterFetch(benchmark::State& state) {
  auto context = engine::HeadlessGlContext::Create();
  if (!context) {
    state.SkipWithError(context.error().c_str());
    return;
  }
  const std::string dir = std::filesystem::temp_directory_path().string() + "/bench-model";
  std::filesystem::create_directories(dir);
  const engine::Bytes glb = kqcity::SampleGlb(440, kqcity::SampleTexture(4096, 4096, 4));
  if (!engine::files::WriteAllAtomic(dir + "/big.glb", glb)) {
    state.SkipWithError("cannot write the model");
    return;
  }
  auto model = kqcity::ConvertGltf(dir + "/big.glb", "big", 100);
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  const engine::Bytes pack = kqcity::ModelPack(*model, "big");
  engine::EngineSettings settings;
  settings.screenWidth = 1280;
  settings.screenHeight = 720;
  settings.persistentDataPath = dir + "/data";
  auto renderer = engine::SceneRenderer::Create({});
  if (!renderer) {
    state.SkipWithError(renderer.error().c_str());
    return;
  }
  engine::FrameImage frame;
  size_t triangles = 0;
  double takeOut = 0, instantiate = 0, firstFrame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = engine::MakeEngine(settings);
    guide_program::RegisterAppComponents(e->Registry());
    engine::SceneObject* cam = e->CreateObject("Camera");
    cam->SetTag("MainCamera");
    cam->AddComponent<engine::Camera>();
    cam->SetPosition({0, 31, -130});
    engine::Bytes bytes = pack;  // the downloaded body, handed over as the fetch does
    state.ResumeTiming();
    const auto t0 = Clock::now();
    auto opened = engine::AssetPack::Open(std::move(bytes), "big.kq", guide::LoadAsset::ModelTypes());
    auto tmpl = opened ? (*opened)->LoadAsset(0) : engine::Result<engine::Asset>(engine::Error{opened.error()});
    if (!tmpl) {
      state.SkipWithError(tmpl.error().c_str());
      return;
    }
    const auto t1 = Clock::now();
    auto made = (*opened)->Instantiate(*e, *tmpl->model);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      return;
    }
    (*made)->SetLocalScale({1, 1, 1});
    e->Step();
    const auto t2 = Clock::now();
    auto stats = (*renderer)->RenderToImage(*e, 1280, 720, frame);
    benchmark::DoNotOptimize(frame.rgba.data());
    const auto t3 = Clock::now();
    state.PauseTiming();
    takeOut += Ms(t1 - t0);
    instantiate += Ms(t2 - t1);
    firstFrame += Ms(t3 - t2);
    triangles = model->triangles;
    (*opened)->Unload(true);
    e.reset();
    // A frame without the model lets the renderer's caches go before the next iteration.
    auto empty = engine::MakeEngine(settings);
    (void)(*renderer)->RenderToImage(*empty, 64, 64, frame);
    state.ResumeTiming();
  }
  state.counters["glbMB"] = static_cast<double>(glb.size()) / 1e6;
  state.counters["packMB"] = static_cast<double>(pack.size()) / 1e6;
  state.counters["triangles"] = static_cast<double>(triangles);
  // Where the time goes, in milliseconds an iteration.
  const double n = static_cast<double>(state.iterations());
  state.counters["takeOutMs"] = takeOut / n;
  state.counters["instantiateMs"] = instantiate / n;
  state.counters["frameMs"] = firstFrame / n;
}
BENCHMARK(BM_LargeModelFirstFrameAfterFetch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
