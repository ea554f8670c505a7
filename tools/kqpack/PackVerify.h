// Verifies an asset pack as the app reads it: opens the file and decodes every asset, with the
// component types a downloaded model may use. `kqpack verify`, `kqpack build` and the demo
// content build use it; bad input of any kind is an error naming the file and the place.
// Free functions; nothing is kept.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/Result.h"

namespace kqpack {

// The number of assets of the pack at `path`, all decoded soundly; or what is wrong.
engine::Result<size_t> VerifyPack(const std::string& path);

}  // namespace kqpack
