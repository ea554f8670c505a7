// Audio: sources that play clips, and the output that hears them.
//
// An AudioSource component plays its clip from the start (Play), stops (Stop) and reports
// whether it is playing: a clip plays for its length on the engine's clock (or for ever with
// `loop`), and a new Play cuts the running one off. Every play and stop goes to the AudioOutput
// service and to the trace; the headless output keeps a timeline of what played when, so tests
// and the demo can say what a user heard. Sources are made by scenes or code; the output is
// provided by the program or the test. Without one a source plays and stops as ever (and
// traces it), after an error that says which service is missing.
#pragma once

#include <string>
#include <vector>

#include "platform/scene/AudioClip.h"
#include "platform/scene/Component.h"
#include "platform/scene/Service.h"

namespace engine {

class AudioSource;

// What one source played, from `start` to `end` (game time in seconds; end < 0 while it plays).
struct AudioSegment {
  std::string source;  // path of the source's object
  std::string clip;
  double start = 0;
  double end = -1;
  bool cut = false;  // stopped before the clip's end
};

class AudioOutput : public Service {
 public:
  virtual void Started(const AudioSource& source, const AudioClip& clip, double at) = 0;
  virtual void Stopped(const AudioSource& source, double at, bool cut) = 0;
};

// The headless output: a timeline of segments, the newest ones (between half the window and
// the window), so that a long run's memory stays bounded.
class HeadlessAudioOutput : public AudioOutput {
 public:
  static constexpr size_t kTimelineWindow = 1024;
  void Started(const AudioSource& source, const AudioClip& clip, double at) override;
  void Stopped(const AudioSource& source, double at, bool cut) override;
  const std::vector<AudioSegment>& Timeline() const { return timeline_; }
  // Segments of one source's object path.
  std::vector<AudioSegment> Of(const std::string& sourcePath) const;

 private:
  std::vector<AudioSegment> timeline_;
};

class AudioSource : public Component {
 public:
  AudioClipPtr clip;
  bool loop = false;
  float volume = 1;
  bool playOnAwake = false;

  void Play();
  void Stop();
  bool IsPlaying() const;
  // Seconds into the clip while playing.
  float PlaybackTime() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  // The engine's output; nullptr (after an error that says so) when none was provided.
  AudioOutput* Output() const;
  void Finish(bool cut);
  bool playing_ = false;
  double startedAt_ = 0;
  AudioClipPtr playingClip_;
};

}  // namespace engine
