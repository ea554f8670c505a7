// A plain picture of the AR view for a window whose renderer is not wired in: a backdrop, and a
// square at the screen point of every shown target plane (objects named "<key>_plane") and
// every shown name label, so that a person or a test can see and click what the app tracks.
// Drawn with the window's GL context current; a stand-in for the scene renderer, which replaces
// it where it is built in.
#pragma once

namespace engine {

class Engine;

struct StandInColours {
  // 0..1 RGB.
  float backdrop[3] = {0.10f, 0.12f, 0.14f};
  float plane[3] = {0.95f, 0.55f, 0.10f};
  float label[3] = {0.20f, 0.75f, 0.95f};
};

void DrawStandInFrame(const Engine& engine, unsigned framebuffer, int width, int height,
                      const StandInColours& colours = {});

}  // namespace engine
