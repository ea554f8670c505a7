// The moments of a run for its contact sheet, chosen by what changes.
//
// The run is told as stretches between notable changes (the trace's events that the program
// names: a panel opening, a page shown, a print found...). A stretch that held for a while is
// one moment, and its picture is the stretch's last sampled frame, when everything it brought
// has settled (a fade, a panel sliding in) and just before the next change. A stretch without
// changes whose picture moves on a long way (a camera walking) gives a moment now and then.
// A moment whose picture is a near-duplicate of one already chosen (the same start-up picture
// across several notes, a button that only turned on) is skipped. Everything is decided on the
// pictures and times it is given, so the same run gives the same sheet.
//
// Fed by the recorder on the frame thread: Changed for each notable event, Frame for each
// sampled picture in time order, Finish at the end; not thread-safe.
#pragma once

#include <vector>

#include "platform/render/RenderTarget.h"

namespace engine {

struct KeyFrameSettings {
  int thumbWidth = 320, thumbHeight = 180;
  // A stretch shorter than this is a passing state, no moment.
  double minimumHold = 0.3;
  // A picture is a near-duplicate of another when fewer than this share of their thumbnails'
  // pixels differ clearly (by more than kClearDifference in a channel).
  double duplicateShare = 0.015;
  // Within a stretch: a moment when the picture has moved on by this share since the last
  // moment and this many seconds have passed.
  double movedShare = 0.3;
  double movedSeconds = 3.0;
  int maxMoments = 24;
};

class KeyFrames {
 public:
  static constexpr int kClearDifference = 32;

  struct Moment {
    double time;
    FrameImage thumb;
  };

  explicit KeyFrames(KeyFrameSettings settings = {}) : settings_(settings) {}

  // A notable change at engine time `time` (at most the time of the next frame given).
  void Changed(double time);
  // The sampled picture of engine time `time`; times only grow.
  void Frame(const FrameImage& picture, double time);
  // The last stretch ends with the run.
  void Finish();

  const std::vector<Moment>& Moments() const { return moments_; }

  // The share of pixels of two pictures of one size that differ clearly.
  static double DifferingShare(const FrameImage& a, const FrameImage& b);

 private:
  FrameImage Thumb(const FrameImage& picture) const;
  // Takes the thumbnail of `time` as a moment unless it is a near-duplicate of one taken.
  void Offer(FrameImage thumb, double time);

  KeyFrameSettings settings_;
  std::vector<Moment> moments_;
  std::vector<double> changes_;  // not yet reached by a frame
  FrameImage last_;              // the latest frame given
  double lastTime_ = 0;
  bool haveLast_ = false;
  double stretchStart_ = 0;  // when the stretch of the latest frame began
  double nextLook_ = 0;      // when a still stretch is next looked at for movement
  bool finished_ = false;
};

}  // namespace engine
