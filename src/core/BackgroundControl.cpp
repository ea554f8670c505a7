/*
 * Starts a one-shot task that waits, then destroys the whole object, this component included.
 */
#include "core/BackgroundControl.h"

#include "platform/scene/Engine.h"

namespace guide {

void BackgroundControl::OnStart() { StartTask(RemoveLater()); }

engine::Task BackgroundControl::RemoveLater() {
  co_await engine::Wait(2.0f);
  GetEngine().Destroy(&Object());
}

}  // namespace guide
