// The mixer: what the audio sources play, as one 48 kHz stereo signal.
//
// It is the AudioOutput service: every play and stop an AudioSource reports becomes a voice of
// the mix (the clip, the source's volume and loop flag at the moment of the play, the start
// and end on the engine's clock) and still a segment of the headless timeline that the trace
// and the tests read. The signal is pulled (Render: the next N frames of sound), so the same
// mixer serves a sound device's callback and the recorder, which pulls up to each frame's
// time. A clip is resampled to 48 kHz by linear interpolation, a mono clip plays on both
// channels, and a looping clip wraps around its end sample by sample, so the seam does not
// click. Play and stop land on the exact sample of their game time. Thread-safe between one
// puller and the main thread. Made by the program (or a test) and handed to the engine.
// A voice that ended more than a minute of game time before the newest play is dropped even
// when nobody has mixed it yet.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/AudioSource.h"

namespace engine {

class Mixer : public HeadlessAudioOutput {
 public:
  // The format of the mixed sound, declared here alone: whatever plays or writes it (the sound
  // device, the recording's WAV and AAC) takes it from here.
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;

  void Started(const AudioSource& source, const AudioClip& clip, double at) override;
  void Stopped(const AudioSource& source, double at, bool cut) override;

  // Mixes the next `frames` sample frames (interleaved left, right) into `out`.
  void Render(float* out, size_t frames);
  // Appends the sound from the mix position up to game time `seconds` to `out`.
  void RenderUntil(double seconds, std::vector<float>& out);
  // Sample frames mixed so far.
  int64_t Position() const;
  // Voices that still sound or are still to start.
  size_t VoiceCount() const;

 private:
  struct Voice {
    const AudioSource* source;
    AudioClipPtr clip;
    int64_t start;
    int64_t end;  // -1 while playing
    float volume;
    bool loop;
  };
  static int64_t FrameAt(double seconds);
  // The sample frame after a voice's last: its stop, or without a loop the clip's end.
  static int64_t EndOf(const Voice& v);
  // How far behind its newest play an unmixed voice is kept for a puller that is late (one that
  // starts after the engine did, say); older ones are dropped, so a mixer that nobody pulls
  // (a headless run) keeps a bounded list.
  static constexpr double kUnmixedKeep = 60.0;

  mutable std::mutex mutex_;
  std::vector<Voice> voices_;
  int64_t position_ = 0;
};

}  // namespace engine
