// What the device's camera sees this frame, for the renderer to draw behind everything else:
// a camera frame as the camera gave it (the vision tracker's), or, for a run whose tracker is
// scripted, the printed targets it found at their poses over a table-top backdrop, or nothing.
//
// The renderer asks its options' CameraViewSource for it once per frame. A frame's pixels go to
// the GPU once, the first time a frame of that index shows (its colours are put in order
// there, by the program that draws it); a frame shown again costs nothing more. Plain values,
// made by the source and read by the renderer within one Render call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Engine;
class SceneObject;

// A camera frame: 8-bit pixels, rows from the top, tightly packed.
struct CameraImage {
  enum class Layout {
    Rgba,  // 4 bytes a pixel: red, green, blue, alpha
    Bgr,   // 3 bytes a pixel: blue, green, red (a video decoder's and OpenCV's order)
  };
  int width = 0;
  int height = 0;
  Layout layout = Layout::Rgba;
  std::shared_ptr<const std::vector<uint8_t>> pixels;
  // Tells frames apart: the renderer sends a frame's pixels again only when this changes.
  int64_t index = -1;

  size_t BytesPerPixel() const { return layout == Layout::Rgba ? 4 : 3; }
  // Whether the pixels are as many as the size says.
  bool Usable() const {
    return width > 0 && height > 0 && pixels &&
           pixels->size() == static_cast<size_t>(width) * static_cast<size_t>(height) * BytesPerPixel();
  }
};

// A printed target the camera sees: its picture (<targets folder>/<name>.png) lies in its
// object's local x-z plane as RenderOptions' print size says, at the object's pose.
struct PrintInView {
  const std::string* name = nullptr;
  const SceneObject* object = nullptr;
};

struct CameraView {
  // A camera frame; when it is not usable, the prints below.
  CameraImage frame;
  // The scripted camera: a backdrop with these prints on it (none: the backdrop alone).
  bool printed = false;
  std::vector<PrintInView> prints;

  void Clear() {
    frame = {};
    printed = false;
    prints.clear();
  }
};

// Fills in what the camera sees in the engine's frame just run (the view comes cleared).
using CameraViewSource = std::function<void(const Engine& engine, CameraView& view)>;

}  // namespace engine
