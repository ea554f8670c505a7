/*
 * Plays clips by bookkeeping on the engine's clock: a source remembers its start time and derives
 * its position from it. Play opens a playback and Finish closes it, whether by Stop, a new Play,
 * disabling or the clip's end; callers check playing_ first, so a playback is closed once. Both
 * ends go to the trace and then to the output, whose headless form keeps them as timeline
 * segments.
 */
#include "platform/audio/AudioSource.h"

#include <cmath>
#include <memory>

#include "platform/scene/Engine.h"

namespace engine {

void HeadlessAudioOutput::Started(const AudioSource& source, const AudioClip& clip, double at) {
  // The whole window's storage at once; the older half leaves a full window (moved over, so
  // the list keeps its storage).
  if (timeline_.capacity() < kTimelineWindow) timeline_.reserve(kTimelineWindow);
  // At 1024 segments the oldest 512 go, so the list holds 513 after the push.
  if (timeline_.size() >= kTimelineWindow) {
    timeline_.erase(timeline_.begin(), timeline_.begin() + static_cast<long>(timeline_.size() / 2));
  }
  timeline_.push_back({source.Object().Path(), clip.name, at, -1, false});
}

void HeadlessAudioOutput::Stopped(const AudioSource& source, double at, bool cut) {
  const std::string path = source.Object().Path();
  // Searched from the newest back, since earlier segments of the same path are usually closed; a
  // negative end marks an open one.
  for (auto it = timeline_.rbegin(); it != timeline_.rend(); ++it) {
    if (it->source == path && it->end < 0) {
      it->end = at;
      it->cut = cut;
      return;
    }
  }
}

std::vector<AudioSegment> HeadlessAudioOutput::Of(const std::string& sourcePath) const {
  std::vector<AudioSegment> out;
  for (const auto& s : timeline_) {
    if (s.source == sourcePath) out.push_back(s);
  }
  return out;
}

AudioOutput* AudioSource::Output() const { return GetEngine().Require<AudioOutput>("AudioOutput", "AudioSource"); }

void AudioSource::Play() {
  if (!IsAlive()) return;
  // The running clip is cut before the new one is checked, so Play without a clip still silences
  // the source.
  if (playing_) Finish(true);
  if (!clip || !IsActiveAndEnabled()) return;
  Engine& e = GetEngine();
  playing_ = true;
  // The public clip may be reassigned during playback; this hold keeps the length and the traced
  // name those of the clip that was started.
  playingClip_ = clip;
  startedAt_ = static_cast<double>(e.TimeMicros()) / 1e6;
  e.GetTrace().Emit(kinds::kAudioPlay, {TraceField("source", Object().Path()), TraceField("clip", clip->name),
                                        TraceField::Number("length", clip->Length())});
  if (AudioOutput* out = Output()) out->Started(*this, *clip, startedAt_);
}

void AudioSource::Stop() {
  if (playing_) Finish(true);
}

void AudioSource::Finish(bool cut) {
  Engine& e = GetEngine();
  const double now = static_cast<double>(e.TimeMicros()) / 1e6;
  // Cleared before the output is told, so an output that asks IsPlaying gets false. The clip is
  // released last because the trace needs its name.
  playing_ = false;
  e.GetTrace().Emit(kinds::kAudioStop,
                    {TraceField("source", Object().Path()), TraceField("clip", playingClip_ ? playingClip_->name : ""),
                     TraceField::Bool("cut", cut)});
  if (AudioOutput* out = Output()) out->Stopped(*this, now, cut);
  playingClip_.reset();
}

bool AudioSource::IsPlaying() const {
  if (!playing_) return false;
  if (loop || !playingClip_) return true;
  // From the clip's end until the next Update playing_ is still set, yet this already answers
  // false.
  return PlaybackTime() < playingClip_->Length();
}

float AudioSource::PlaybackTime() const {
  if (!playing_) return 0;
  const double now = static_cast<double>(GetEngine().TimeMicros()) / 1e6;
  double t = now - startedAt_;
  // A looping 2 s clip started at 10 s is at 1 s when the clock shows 15 s. The length test avoids
  // fmod by zero, which gives NaN.
  if (loop && playingClip_ && playingClip_->Length() > 0) t = std::fmod(t, playingClip_->Length());
  return static_cast<float>(t);
}

void AudioSource::OnEnable() {
  if (playOnAwake) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::Update() {
  // A clip that has played to its end stops by itself.
  if (playing_ && !loop && playingClip_ && PlaybackTime() >= playingClip_->Length()) Finish(false);
}

}  // namespace engine
