// The UI canvases laid out as draw items: every active root canvas in its sorting order, its
// objects in hierarchy order, each drawn as its components say (an image with its sprite and
// colour, dimmed when its button or toggle is not interactable; a toggle that is on with a gold
// frame and mark; a text in its rectangle, with a backing of its panel's colour when the panel
// lets what lies behind show through), clipped to the viewports of the scroll views above it.
//
// Not the UI's layout of rectangles (LayoutRect does that) and not its drawing (DrawPass):
// it turns the canvas into items. Made and owned by SceneView.
#pragma once

#include <vector>

#include "platform/render/detail/DrawList.h"

namespace engine {

class Canvas;
class Engine;
class SceneObject;

class CanvasLayout {
 public:
  // Appends the items of every active root canvas of `engine` to `out`.
  void Build(const Engine& engine, std::vector<UiItem>& out);

 private:
  void Add(const SceneObject& o, const ClipRect& clip, std::vector<UiItem>& out);
  std::vector<const Canvas*> roots_;
};

}  // namespace engine
