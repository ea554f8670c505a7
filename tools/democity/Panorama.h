// The 360-degree panorama of one scenic spot, as an equirectangular picture (width = 2 x
// height; the middle column looks at the spot's model, the columns to its right turn right,
// the top row is the zenith).
//
// The picture is the spot's own scene seen from a visitor's eye on the path towards it: the
// spot's model (ground plate, building levels, the sign with its name) at full size, a name
// stone beside the path, flower beds in the spot's colours, trees, a lake where the name says
// there is water, hills on the horizon and a sky with sun and clouds. Layout and colours
// follow the spot's key, so every spot looks its own and the same key always gives the same
// picture. Drawn on the CPU by casting rays (PanoramaScene); not a renderer for anything else.
//
// RenderPanorama is called by democity once per spot; the image belongs to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace democity {

struct PanoramaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows from the top, 3 bytes a pixel
};

struct PanoramaRequest {
  std::string key;                       // seeds the layout and the colours
  std::string name;                      // the display name on the signs
  const engine::Value* model = nullptr;  // the spot's model template (nodes with MeshData)
  std::string font;                      // a CJK font; "" draws the signs without text
  int width = 2048;                      // even, at least 64
  int threads = 0;                       // 0: one per core, at most 8
};

// Fails on a request it cannot draw: no model, a model without meshes or with broken mesh
// data, a width out of range.
engine::Result<PanoramaImage> RenderPanorama(const PanoramaRequest& request);

}  // namespace democity
