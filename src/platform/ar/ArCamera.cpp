/*
 * Ties the AR tracker's run to this component's life; a missing tracker gives a warning at the
 * start and is ignored at the end.
 */
#include "platform/ar/ArCamera.h"

#include "platform/ar/ArTracker.h"
#include "platform/scene/Engine.h"

namespace engine {

void ArCamera::OnStart() {
  if (ArTracker* tracker = GetEngine().Get<ArTracker>()) {
    (void)tracker->Start();
  } else {
    LogWarning("the AR camera found no AR tracker");
  }
}

void ArCamera::OnDestroy() {
  if (ArTracker* tracker = GetEngine().Get<ArTracker>()) tracker->Stop();
}

}  // namespace engine
