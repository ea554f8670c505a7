// Encodes an RGB picture as a baseline JPEG file (libjpeg), for the demo city's panoramas:
// photographs of a scene compress to a tenth of a PNG. Writes the whole file atomically.
// Stateless functions; nothing to make or destroy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace democity {

// `rgb` holds width x height pixels of 3 bytes, rows from the top; quality is 1..100.
engine::Result<std::vector<uint8_t>> EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality);
engine::Status WriteJpeg(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height, int quality);

}  // namespace democity
