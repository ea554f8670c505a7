// The real-picture evaluation set: one sequence per condition, each showing the twelve target
// photographs one after another (a stretch of frames each) printed in a real video's world and
// seen through the camera model, and the real image pairs as single frames:
//
//   size05 .. size100  the print at 5, 10, 15, 20, 30, 50, 75, 100 % of the frame's width
//   approach           from 5 % to 50 % of the width, coming closer
//   blur               a shaking hand: motion blur of 5 to 30 px along the motion, rolling shutter
//   exposure           under- and over-exposed (gain 0.25 to 3), light falling unevenly on the print
//   whitebalance       tungsten, shade, fluorescent and sodium light on a daylight-balanced camera
//   lowlight           few photons: strong shot noise, a slow shutter, heavy JPEG
//   occlusion          a hand or a sheet covering 15 to 55 % of the print
//   empty              no target: decoy photographs printed in the world, the camera turning
//   pair-graffiti, pair-box, pair-leuven   the real pairs (RealLibrary.h)
//
// Deterministic: every draw comes from a seed made of the sequence's name and the stretch.
// Made by the real-picture generator; a sequence refers to the library's pictures, which must
// outlive it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CameraModel.h"
#include "RealLibrary.h"
#include "ShutterRenderer.h"
#include "platform/base/CameraIntrinsics.h"
#include "platform/base/Result.h"

namespace realset {

constexpr double kPrintedWidth = 250;  // every target is printed this wide (world units)

struct RealFrame {
  int video = -1;  // the background: a video of the library and its frame
  int videoFrame = 0;
  Exposure exposure;
  CameraSettings camera;
  // What is in front of the camera at a time, over the background the caller resolved.
  std::function<Moment(double time, const LinearPicture* background)> scene;
};

struct RealSequence {
  std::string name;
  std::string condition;           // what the sequence varies, for the report
  std::string what;                // one line for people
  std::string truth = "rendered";  // "rendered", or a pair's "published" / "ours"
  double foundWithin = 5;          // pixels: a report this close is a find
  engine::CameraIntrinsics intrinsics;
  double fps = 30;
  int frames = 0;
  std::function<RealFrame(int frame)> frame;  // rendered sequences
  const PhotoPair* pair = nullptr;            // a real pair: its one frame is the photograph itself
};

// The names, in order.
const std::vector<std::string>& RealSetNames();
engine::Result<RealSequence> MakeRealSequence(const std::string& name, RealLibrary& library);

}  // namespace realset
