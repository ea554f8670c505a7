/*
 * Replays its object's sound in an endless task that reads the source and the pause anew each
 * round.
 */
#include "ui/TriggerSound.h"

#include "platform/scene/SceneObject.h"

namespace guide {

void TriggerSound::OnEnable() {
  source = Object().GetComponent<engine::AudioSource>();
  StartTask(DelayLoop());
}

engine::Task TriggerSound::DelayLoop() {
  for (;;) {
    if (engine::AudioSource* s = source.Get()) s->Play();
    co_await engine::Wait(waitTime);
  }
}

}  // namespace guide
