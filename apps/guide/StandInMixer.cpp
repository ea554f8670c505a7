/*
 * Sums the playing clips into a stereo buffer. Started and Stopped keep at most one voice per
 * source in a shared list, after passing the call to the headless output, and Render adds each
 * voice to the buffer, advances it and drops the ones that ran out.
 */
#include "StandInMixer.h"

#include <algorithm>

namespace guide_program {

void StandInMixer::Started(const engine::AudioSource& source, const engine::AudioClip& clip, double at) {
  HeadlessAudioOutput::Started(source, clip, at);
  std::erase_if(voices_, [&](const Voice& v) { return v.source == &source; });
  // The source shares the clip it plays; keep our own hold on it.
  auto held = source.clip && source.clip.get() == &clip ? source.clip : std::make_shared<engine::AudioClip>(clip);
  voices_.push_back({&source, std::move(held), 0, source.volume, source.loop});
}

void StandInMixer::Stopped(const engine::AudioSource& source, double at, bool cut) {
  HeadlessAudioOutput::Stopped(source, at, cut);
  std::erase_if(voices_, [&](const Voice& v) { return v.source == &source; });
}

void StandInMixer::Render(float* out, int frames) {
  for (Voice& v : voices_) {
    const engine::AudioClip& c = *v.clip;
    const size_t length = c.Frames();
    if (length == 0 || c.channels <= 0) continue;
    // Clip frames per output frame: a 24000 Hz clip steps by 0.5, so each of its frames is used
    // twice.
    const double step = static_cast<double>(c.sampleRate) / 48000.0;
    for (int i = 0; i < frames; ++i) {
      auto at = static_cast<size_t>(v.position);
      if (at >= length) {
        if (!v.loop) break;
        v.position = 0;
        at = 0;
      }
      const float* s = &c.samples[at * static_cast<size_t>(c.channels)];
      const float left = s[0];
      const float right = c.channels > 1 ? s[1] : s[0];
      // Adds to what the buffer holds, so the caller has to hand in a cleared one.
      out[2 * i] += left * v.volume;
      out[2 * i + 1] += right * v.volume;
      v.position += step;
    }
  }
  std::erase_if(voices_, [](const Voice& v) { return !v.loop && v.position >= static_cast<double>(v.clip->Frames()); });
}

}  // namespace guide_program
