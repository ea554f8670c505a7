// A WAV file written as sound arrives: 16-bit PCM, interleaved float samples in [-1, 1]
// (values outside are clipped) or 16-bit samples as they are, appended in any number of pieces.
//
// Not a decoder (SoundCodec.h reads clips). Made by whoever records sound (the run recorder, a
// test) through Open; Close (or destruction) finishes the file's header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace engine {

class WavWriter {
 public:
  static Result<std::unique_ptr<WavWriter>> Open(const std::string& path, int sampleRate, int channels);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  Status Append(const float* samples, size_t count);
  Status Append(const int16_t* samples, size_t count);
  Status Close();
  const std::string& Path() const { return path_; }

 private:
  WavWriter() = default;
  Status Written(int64_t wrote, size_t count) const;
  std::string path_;
  void* file_ = nullptr;
};

}  // namespace engine
