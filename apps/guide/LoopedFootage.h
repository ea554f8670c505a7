// Footage that plays again from its start when it ends, for a window that shows the guide for as
// long as a user likes: the frames go on counting (index and time keep rising across the
// restarts), so a reader of the newest frame and the footage's pacing never see time go back.
// A live camera has no end and is never wrapped.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "platform/vision/CameraSource.h"

namespace guide_program {

// The camera source of `what` (as CameraSource::Open takes it), looped when it is footage.
engine::Result<std::unique_ptr<engine::CameraSource>> OpenLooped(const std::string& what,
                                                                 const engine::CameraOptions& options);

}  // namespace guide_program
