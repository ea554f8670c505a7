// TriggerSound: starts the audio source of its own object from the start of its clip every
// waitTime seconds (at 0, 8, 16, ... with the default), whatever the clip's length: a clip
// longer than the pause is cut off and restarted.
//
// Every enabling begins a loop of its own; a loop ends when the engine stops the component's
// timed tasks (its object is deactivated or destroyed). It owns no clip and changes nothing
// else. Placed by the authored scene on objects that also carry an audio source.
#pragma once

#include "platform/audio/AudioSource.h"
#include "platform/base/Ref.h"
#include "platform/scene/Component.h"
#include "platform/scene/Task.h"

namespace guide {

class TriggerSound : public engine::Component {
 public:
  engine::Ref<engine::AudioSource> source;
  float waitTime = 8;

  engine::Task DelayLoop();

 protected:
  void OnEnable() override;
};

}  // namespace guide
