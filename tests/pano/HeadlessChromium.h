// The page tests drive the platform's headless Chromium (platform/record/HeadlessChromium.h).
#pragma once

#include "platform/record/HeadlessChromium.h"

namespace pano_test {

using engine::DecodeBase64;
using engine::HeadlessChromium;
using engine::Params;

}  // namespace pano_test
