// The camera picture of a run with the scripted tracker: the printed target pictures drawn at
// the poses the camera source gives them (CameraView.h), over a backdrop, as a camera at the
// world origin sees them.
// So scripted scenarios look like footage of the real thing, and a target's plane lies on its
// picture exactly.
//
// A printed target is 250 world units wide (a 640x480 picture: 250 x 187.5), lies in its
// target object's local x-z plane, centred on its origin, picture right = local +x, picture
// top = local +z, facing local +y. Pictures are <folder>/<trackerName>.png, read on first use
// into one atlas texture (320x240 each), so every target draws in one batch. A target without
// a readable picture is drawn as a grey card, with one warning. Not a tracker: it draws the
// prints it is told of. Made by the renderer when a targets folder is given, with a current GL
// context.
#pragma once

#include <GLES3/gl3.h>

#include <map>
#include <string>
#include <vector>

#include "platform/render/CameraView.h"
#include "platform/render/detail/GlObject.h"
#include "platform/render/detail/Matrix4.h"
#include "platform/render/detail/SpriteBatch.h"

namespace engine {

inline constexpr float kPrintedTargetWidth = 250.0f;
inline constexpr float kPrintedTargetHeight = 187.5f;

class TargetFootage {
 public:
  explicit TargetFootage(std::string folder);
  TargetFootage(const TargetFootage&) = delete;
  TargetFootage& operator=(const TargetFootage&) = delete;

  // Draws the backdrop (full screen) and the prints through `deviceViewProjection`.
  void Draw(const std::vector<PrintInView>& prints, const Matrix4& deviceViewProjection, SpriteBatch& batch,
            int* drawCalls);

 private:
  struct Slot {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    bool ok = false;
  };
  const Slot& SlotFor(const std::string& trackerName);

  std::string folder_;
  GlTexture atlas_;
  GlTexture backdrop_;
  int nextCell_ = 0;
  std::map<std::string, Slot> slots_;
};

}  // namespace engine
