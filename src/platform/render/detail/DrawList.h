// What one frame draws, in the order it is drawn: the draw list that SceneView builds from the
// scene's render components (and the camera source, the UI canvases, the shown web views) and
// that DrawPass draws with GL. Nothing here finds anything in the scene: every item says what
// to draw and where.
//
// Plain values for one Render call: items point at components, sprites and texts of the
// engine, which stay put until the frame is drawn. Kept by the renderer and cleared for each
// frame, so that steady frames reuse its storage.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Vector.h"
#include "platform/render/CameraView.h"
#include "platform/render/PageLook.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/detail/Matrix4.h"
#include "platform/scene/Sprite.h"
#include "platform/ui/Gui.h"

namespace engine {

class Material;
class MeshData;

// The frame's size in pixels and the app's screen it shows.
struct FrameSize {
  int width = 0, height = 0;
  int screenW = 1, screenH = 1;
  float sx = 1, sy = 1;  // pixels per screen unit
};

// A mesh with its model matrix and the look of its surface: a colour for the scene's shader,
// or (`material`) a metallic-roughness surface with a base-colour texture (may be none).
struct MeshItem {
  const MeshData* mesh = nullptr;
  Matrix4 model;
  std::string shader;
  Color color;
  bool material = false;
  const SpritePtr* texture = nullptr;
  float metallic = 0, roughness = 1;
};

// A picture through four world corners (SpritePlane::WorldCorners' order).
struct PlaneItem {
  const SpritePtr* sprite = nullptr;  // none, or no picture: a see-through blue panel
  Vector3 corners[4];
  Color color;
};

// One spark: a soft round mark of half-side `size` facing the camera, added to the picture.
struct SparkItem {
  Vector3 position;
  Color color;
  float size = 0;
};

// A post-process pass over the picture so far: the material's shader and floats.
struct PostItem {
  const Material* material = nullptr;
};

// An item of a UI canvas, in screen units (origin bottom left), clipped to `clip`.
struct UiItem {
  enum class Kind {
    Sprite,  // `sprite` (null or no picture: a plain panel of `color`) through `corners`
    Solid,   // a plain rectangle `box` of `color`
    Text,    // `text` of `fontSize`, in `box`, one line centred
  };
  Kind kind = Kind::Solid;
  const SpritePtr* sprite = nullptr;
  float corners[8] = {};
  ClipRect box, clip;
  Color color;
  const std::string* text = nullptr;
  int fontSize = 0;
  bool centred = true;
};

// A shown web view's page in its frame, as the pages' source says it looks.
struct PageItem {
  std::string url;
  Rect frame;
  bool loading = false;
  PageLook look;
};

struct DrawList {
  FrameSize size;
  // 1. what the device's camera sees, and the device camera's projection (for the prints).
  CameraView camera;
  Matrix4 deviceProjection;
  // 2. the 3D scene through the main camera.
  bool world = false;
  Matrix4 viewProjection;
  Vector3 cameraRight, cameraUp, cameraPosition;
  std::vector<MeshItem> meshes;
  std::vector<PlaneItem> planes;
  std::vector<SparkItem> sparks;
  // 3. a post-process pass; 4. the UI canvases; 5. the pages; 6. the immediate-mode GUI.
  PostItem post;
  std::vector<UiItem> ui;
  std::vector<PageItem> pages;
  const Gui* gui = nullptr;

  void Clear() {
    camera.Clear();
    world = false;
    meshes.clear();
    planes.clear();
    sparks.clear();
    post = {};
    ui.clear();
    pages.clear();
    gui = nullptr;
  }
};

}  // namespace engine
