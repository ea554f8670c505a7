// The generated footage: sequences of the demo city's printed targets seen through a moving
// hand-held camera, each described frame by frame (what is where, what covers it, the camera's
// blur, exposure and noise). The evaluation set covers approach and retreat (10 % to 100 % of
// the frame), tilt up to 60 degrees, rotation, shake with motion blur, exposure and noise,
// partial occlusion, clutter, small and far prints (15 % and 20 % of the width), strong motion
// blur, a wall of 20 targets, a still target and stretches with no target;
// the demo walk passes two prints on its way to the one the demo taps.
//
// The scene lives in a world of its own where the camera moves; each frame is turned into the
// camera-relative poses the renderer and the tracker use. Made by the footage tool, the
// evaluation tool, the tests and the benchmarks; owns the pictures it draws.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FootageRenderer.h"
#include "platform/base/CameraIntrinsics.h"
#include "platform/base/Quaternion.h"
#include "platform/base/Result.h"

namespace footage {

struct Shot {
  std::vector<PlacedPicture> pictures;
  std::vector<Occluder> occluders;
  Effects effects;
  bool still = false;  // camera and prints at rest: jitter is measured here
};

struct Sequence {
  std::string name;
  std::string what;  // one line for people
  engine::CameraIntrinsics intrinsics;
  double fps = 30;
  int frames = 0;
  int supersample = 2;
  std::function<Shot(int frame)> shot;
};

// Pictures of the demo city's targets (from its targets folder) and clutter backgrounds.
class PictureLibrary {
 public:
  explicit PictureLibrary(std::string targetsFolder) : folder_(std::move(targetsFolder)) {}
  // The target picture of a tracker name; an error when the folder has none.
  engine::Result<const Picture*> Target(const std::string& name);
  const Picture* Clutter(uint64_t seed);
  // The same clutter cut into upright strips, so that a backdrop seen at a slant is drawn in
  // the parts that lie in front of the camera.
  const std::vector<const Picture*>& Backdrop(uint64_t seed);
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::map<std::string, std::unique_ptr<Picture>> targets_;
  std::map<uint64_t, std::unique_ptr<Picture>> clutter_;
  std::map<uint64_t, std::vector<std::unique_ptr<Picture>>> strips_;
  std::map<uint64_t, std::vector<const Picture*>> backdrops_;
};

// Clutter strips side by side as a wall `z` ahead of a camera that looks along +z from the
// origin, `width` wide in all: the backdrop of frames rendered straight from poses.
std::vector<PlacedPicture> BackdropWall(const std::vector<const Picture*>& strips, double z = 2500,
                                        double width = 10000);

// The names of the evaluation set, in order.
const std::vector<std::string>& EvaluationSet();
// A sequence by name: one of the evaluation set, "walk" (the demo's), or "clip" (a short one
// for tests: a target enters, stays, leaves and comes back), or "show:" + a tracker name (that
// print on the demo's lectern, for any city's targets folder).
engine::Result<Sequence> MakeSequence(const std::string& name, PictureLibrary& library);

}  // namespace footage
