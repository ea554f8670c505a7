// The view of a frame: builds the draw list (DrawList.h) from what the scene says. The camera
// source's picture; the main camera's view of the render components (every active MeshData
// with its Renderer's material, every SpritePlane, every SparkBurst's sparks at the engine's
// time); the first Renderer whose material is a post-process; the UI canvases (CanvasLayout);
// each shown web view's page as the pages' source says it looks (nothing when there is no
// source: a window shows its own web views over the picture); the immediate-mode GUI.
//
// Reads the scene, never changes it, and issues no GL call. Made and owned by SceneRenderer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw/SparkBurst.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/detail/CanvasLayout.h"
#include "platform/render/detail/DrawList.h"

namespace engine {

class Engine;
class ShaderLibrary;

class SceneView {
 public:
  SceneView(const RenderOptions& options, const ShaderLibrary& shaders) : options_(options), shaders_(shaders) {}

  // The draw list of the engine's frame just run, at width x height pixels; the time spent
  // waiting for the pages' source goes to `stats`.
  void Build(const Engine& engine, int width, int height, DrawList& list, FrameStats& stats);

  // The pages drawn so far, by address: who drew each the last time.
  const std::map<std::string, std::string>& PagesDrawn() const { return pagesDrawn_; }

 private:
  void AddWorld(const Engine& engine, DrawList& list);
  void AddPages(const Engine& engine, DrawList& list, FrameStats& stats);

  const RenderOptions& options_;
  const ShaderLibrary& shaders_;
  CanvasLayout canvas_;
  std::vector<SparkBurst::Spark> sparks_;
  std::map<std::string, std::string> pagesDrawn_;
};

}  // namespace engine
