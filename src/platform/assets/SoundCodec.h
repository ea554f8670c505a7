// Decoding of sound files (WAV and Ogg Vorbis) into audio clips of PCM samples.
//
// Pure functions; the decoded clip is new and owned by the caller. Only the two container
// formats asset packs carry are accepted; anything else, and broken files, are errors that
// leave nothing behind (WAV is read through libsndfile, Ogg Vorbis through libvorbisfile,
// whose error paths free what they took).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/Result.h"
#include "platform/scene/AudioClip.h"

namespace engine {

// Decodes WAV ("RIFF"/"RIFX" ... "WAVE") or Ogg ("OggS") bytes to interleaved float samples.
Result<AudioClipPtr> DecodeSound(const uint8_t* data, size_t size, std::string name);

}  // namespace engine
