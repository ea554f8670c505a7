#include "platform/audio/Mixer.h"

#include <algorithm>
#include <cmath>

namespace engine {

int64_t Mixer::FrameAt(double seconds) { return static_cast<int64_t>(std::llround(seconds * kSampleRate)); }

int64_t Mixer::EndOf(const Voice& v) {
  const double step = static_cast<double>(v.clip->sampleRate) / kSampleRate;
  const int64_t natural =
      v.loop ? INT64_MAX : v.start + static_cast<int64_t>(std::ceil(static_cast<double>(v.clip->Frames()) / step));
  return std::min(v.end < 0 ? INT64_MAX : v.end, natural);
}

void Mixer::Started(const AudioSource& source, const AudioClip& clip, double at) {
  HeadlessAudioOutput::Started(source, clip, at);
  if (clip.Frames() == 0 || clip.sampleRate <= 0 || clip.channels <= 0) return;
  // The clip is shared and immutable; the voice keeps its own hold on it.
  AudioClipPtr held = source.clip && source.clip.get() == &clip ? source.clip : std::make_shared<AudioClip>(clip);
  std::lock_guard lock(mutex_);
  // Room for the voices of a minute at once; dropped ones are moved over in place, so the list
  // keeps its storage.
  if (voices_.capacity() < 64) voices_.reserve(64);
  if (const int64_t keepFrom = FrameAt(at - kUnmixedKeep); keepFrom > position_) {
    std::erase_if(voices_, [&](const Voice& v) { return EndOf(v) <= keepFrom; });
  }
  voices_.push_back({&source, std::move(held), FrameAt(at), -1, std::max(0.0f, source.volume), source.loop});
}

void Mixer::Stopped(const AudioSource& source, double at, bool cut) {
  HeadlessAudioOutput::Stopped(source, at, cut);
  std::lock_guard lock(mutex_);
  for (auto it = voices_.rbegin(); it != voices_.rend(); ++it) {
    if (it->source == &source && it->end < 0) {
      // A clip that ended by itself has already fallen silent at its length.
      it->end = FrameAt(at);
      it->source = nullptr;
      return;
    }
  }
}

void Mixer::Render(float* out, size_t frames) {
  std::fill(out, out + frames * kChannels, 0.0f);
  std::lock_guard lock(mutex_);
  const int64_t from = position_, to = position_ + static_cast<int64_t>(frames);
  for (const Voice& v : voices_) {
    const AudioClip& c = *v.clip;
    const int64_t clipFrames = static_cast<int64_t>(c.Frames());
    const double step = static_cast<double>(c.sampleRate) / kSampleRate;
    // Without a loop the voice falls silent after the clip's last sample.
    const int64_t natural =
        v.loop ? INT64_MAX : v.start + static_cast<int64_t>(std::ceil(static_cast<double>(clipFrames) / step));
    const int64_t end = std::min(v.end < 0 ? INT64_MAX : v.end, natural);
    const int64_t a = std::max(from, v.start), b = std::min(to, end);
    for (int64_t i = a; i < b; ++i) {
      const double pos = static_cast<double>(i - v.start) * step;
      int64_t i0 = static_cast<int64_t>(pos);
      const float frac = static_cast<float>(pos - static_cast<double>(i0));
      int64_t i1 = i0 + 1;
      if (v.loop) {
        i0 %= clipFrames;
        i1 %= clipFrames;
      } else if (i0 >= clipFrames) {
        break;
      }
      float* o = out + static_cast<size_t>(i - from) * kChannels;
      for (int ch = 0; ch < kChannels; ++ch) {
        const int src = std::min(ch, c.channels - 1);
        const float s0 = c.samples[static_cast<size_t>(i0 * c.channels + src)];
        const float s1 = i1 < clipFrames ? c.samples[static_cast<size_t>(i1 * c.channels + src)] : 0.0f;
        o[ch] += (s0 + (s1 - s0) * frac) * v.volume;
      }
    }
  }
  position_ = to;
  // Voices that have ended before the new position are done.
  std::erase_if(voices_, [&](const Voice& v) { return EndOf(v) <= position_; });
}

void Mixer::RenderUntil(double seconds, std::vector<float>& out) {
  const int64_t target = FrameAt(seconds);
  const int64_t now = Position();
  if (target <= now) return;
  const size_t frames = static_cast<size_t>(target - now);
  const size_t at = out.size();
  out.resize(at + frames * kChannels);
  Render(out.data() + at, frames);
}

int64_t Mixer::Position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

size_t Mixer::VoiceCount() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

}  // namespace engine
