// A generated glTF 2.0 binary (.glb): a wall of `cells` x `cells` quads, two units wide and one
// high, facing -z in glTF's space, with its normals, texture coordinates (u across, v down) and
// one metallic-roughness material whose base colour is `png`. Tests and benchmarks make their
// models with it: a small one whose picture shows where it is drawn, a large one with a picture
// of 4096 pixels a side. Not a reader, and not meant for content.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Files.h"

namespace kqcity {

engine::Bytes SampleGlb(int cells, const engine::Bytes& png, double metallic = 0, double roughness = 0.8);

// A picture of width x height as PNG bytes: the left half red, the right half blue, every other
// row with `noise` (0 to 255) of steady per-pixel grain (which sets how large the PNG is).
engine::Bytes SampleTexture(int width, int height, int noise = 0);

}  // namespace kqcity
