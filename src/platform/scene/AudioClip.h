// An audio clip: decoded PCM with its length, played by audio sources.
//
// Immutable and shared, like sprites: a clip taken out of an asset pack outlives the pack.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioClip {
  std::string name;
  int channels = 1;
  int sampleRate = 44100;
  // Interleaved samples in [-1, 1].
  std::vector<float> samples;

  size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  // Length in seconds.
  float Length() const { return sampleRate > 0 ? static_cast<float>(Frames()) / static_cast<float>(sampleRate) : 0; }
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

}  // namespace engine
