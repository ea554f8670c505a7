/*
 * Tells the renderer where the targets folder is and fills the camera view on request, from the
 * vision tracker's shown frame when the host has such a tracker, else by walking the engine's
 * objects for found image targets.
 */
#include "RunPicture.h"

#include "platform/ar/ImageTarget.h"
#include "platform/scene/Engine.h"
#include "platform/vision/VisionArTracker.h"

namespace guide_program {

namespace {

void FoundPrints(const engine::Engine& e, engine::CameraView& view) {
  view.printed = true;
  e.ForEachObject([&](engine::SceneObject& o) {
    if (!o.ActiveInHierarchy()) return;
    const auto* t = o.GetComponent<engine::ImageTarget>();
    if (t && engine::IsFoundStatus(t->CurrentStatus())) view.prints.push_back({&t->trackerName, &o});
  });
}

}  // namespace

engine::CameraViewSource PrintedTargetsCamera() { return FoundPrints; }

engine::RenderOptions RenderOptionsFor(const AppHost& host) {
  engine::RenderOptions o;
  o.targetsFolder = host.Options().contentDir + "/targets";
  engine::VisionArTracker* vision = host.Vision();
  if (!vision) {
    o.camera = FoundPrints;
    return o;
  }
  // The lambda holds the bare tracker pointer, so the options must not be used after the tracker
  // is gone.
  o.camera = [vision](const engine::Engine& e, engine::CameraView& view) {
    const std::shared_ptr<const engine::CameraFrame> f = vision->ShownFrame();
    if (!f || !f->bgr) {
      FoundPrints(e, view);
      return;
    }
    view.frame.width = f->width;
    view.frame.height = f->height;
    view.frame.layout = engine::CameraImage::Layout::Bgr;
    view.frame.pixels = f->bgr;
    view.frame.index = f->index;
  };
  return o;
}

}  // namespace guide_program
