/*
 * Picks thumbnails from a run of sampled pictures. Changed queues times, and Frame lets the queued
 * changes end the current stretch and offers the last picture before them, or checks an unchanged
 * stretch for movement. Finish closes the final stretch, after which further input is ignored.
 */
#include "platform/record/KeyFrames.h"

#include <algorithm>
#include <cstdlib>

#include "platform/record/PngFile.h"

namespace engine {

// Alpha is ignored. A channel going from 100 to 132 does not count, to 133 it does. Pictures of
// different sizes, or empty ones, count as wholly different.
double KeyFrames::DifferingShare(const FrameImage& a, const FrameImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 1.0;
  size_t differ = 0;
  for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.rgba[i + size_t(c)]) - int(b.rgba[i + size_t(c)])));
    differ += d > kClearDifference;
  }
  return static_cast<double>(differ) / static_cast<double>(a.rgba.size() / 4);
}

FrameImage KeyFrames::Thumb(const FrameImage& picture) const {
  return Shrink(picture, settings_.thumbWidth, settings_.thumbHeight);
}

void KeyFrames::Changed(double time) {
  if (!finished_) changes_.push_back(time);
}

void KeyFrames::Offer(FrameImage thumb, double time) {
  if (static_cast<int>(moments_.size()) >= settings_.maxMoments) return;
  // Compares with all moments taken, so returning to an earlier view adds nothing.
  for (const Moment& m : moments_) {
    if (DifferingShare(m.thumb, thumb) < settings_.duplicateShare) return;
  }
  moments_.push_back({time, std::move(thumb)});
}

void KeyFrames::Frame(const FrameImage& picture, double time) {
  if (finished_) return;
  // The changes since the latest frame end its stretch: that frame was the stretch's last.
  double firstChange = -1, latestChange = -1;
  // Later changes stay queued for a coming frame.
  for (double t : changes_) {
    if (t > time) continue;
    firstChange = firstChange < 0 ? t : std::min(firstChange, t);
    latestChange = std::max(latestChange, t);
  }
  std::erase_if(changes_, [&](double t) { return t <= time; });
  if (!haveLast_) {
    stretchStart_ = time;
    nextLook_ = time + settings_.movedSeconds;
  } else if (latestChange >= 0) {
    // The tolerance absorbs rounding: 2.3 - 2.0 comes out just below 0.3.
    if (firstChange - stretchStart_ >= settings_.minimumHold - 1e-9) Offer(Thumb(last_), lastTime_);
    stretchStart_ = latestChange;
    nextLook_ = time + settings_.movedSeconds;
  } else if (time >= nextLook_) {
    // A still stretch whose picture moves on (the camera's, say).
    nextLook_ = time + settings_.movedSeconds;
    FrameImage thumb = Thumb(picture);
    // Measured against the latest moment, not the previous look, so slow movement adds up.
    if (moments_.empty() || DifferingShare(moments_.back().thumb, thumb) >= settings_.movedShare) {
      Offer(std::move(thumb), time);
    }
  }
  last_.width = picture.width;
  last_.height = picture.height;
  last_.rgba.assign(picture.rgba.begin(), picture.rgba.end());
  lastTime_ = time;
  haveLast_ = true;
}

void KeyFrames::Finish() {
  if (finished_) return;
  finished_ = true;
  // Without any moment yet, even a short last stretch is offered.
  if (haveLast_ && (moments_.empty() || lastTime_ - stretchStart_ >= settings_.minimumHold - 1e-9)) {
    Offer(Thumb(last_), lastTime_);
  }
  last_ = FrameImage();
}

}  // namespace engine
