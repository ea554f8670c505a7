// A small mixer for `guide play` until the engine's own mixer is wired in: the sources' clips
// summed at 48 kHz stereo (nearest-sample resampling, mono spread to both sides), pulled by the
// audio device. It keeps the headless timeline too, so the trace and the timeline read as in
// every other run. Made by the play program, owned by the engine as its audio output.
#pragma once

#include <vector>

#include "platform/audio/AudioSource.h"

namespace guide_program {

class StandInMixer : public engine::HeadlessAudioOutput {
 public:
  void Started(const engine::AudioSource& source, const engine::AudioClip& clip, double at) override;
  void Stopped(const engine::AudioSource& source, double at, bool cut) override;
  // Adds `frames` stereo frames of what plays now to `out`, and moves on.
  void Render(float* out, int frames);

 private:
  struct Voice {
    const engine::AudioSource* source;
    engine::AudioClipPtr clip;
    double position;  // in the clip's frames
    float volume;
    bool loop;
  };
  std::vector<Voice> voices_;
};

}  // namespace guide_program
