// FrameAnimation: the guide character, a UI image that shows a sequence of sprites. It waves
// (huishou) for huishouTime seconds and then either talks (jieshuo) in a loop or hides;
// every frame stays deltaTime seconds. One index runs through both sequences.
//
// OnPlayWawaJieshuo(true) waves and then talks until the next call; OnPlayWawaJieshuo(false)
// waves goodbye and hides. Every call restarts the waving from frame 0 with a fresh timer.
// Only one of its timed tasks runs at a time: each frame's task begins the next after its
// wait, and every change of state stops them all first. It plays no sound (the narration is
// UIControl's). Placed by the authored scene on the guide character's UI object; without an
// authored image it takes its own object's image and starts hidden.
#pragma once

#include <vector>

#include "platform/base/Ref.h"
#include "platform/scene/Component.h"
#include "platform/scene/Sprite.h"
#include "platform/scene/Task.h"
#include "platform/ui/UIImage.h"

namespace guide {

class FrameAnimation : public engine::Component {
 public:
  engine::Ref<engine::UIImage> mImage;
  std::vector<engine::SpritePtr> huishou;
  std::vector<engine::SpritePtr> jieshuo;
  float deltaTime = 0.15f;
  float huishouTime = 1;
  float startPlayTime = -1;  // game time the timed waving began; -1 while none is timed
  int index = 0;
  bool isJieshuoNext = false;

  void OnPlayWawaJieshuo(bool enabled);
  void PlayHuishou();
  void OnHuishouFinished();
  engine::Task DelayPlayHuishou(bool looping, float anitime);
  engine::Task DelayPlayJieshuo();

 protected:
  void OnStart() override;

 private:
  void Show(const std::vector<engine::SpritePtr>& frames);
  void Advance(const std::vector<engine::SpritePtr>& frames);
};

}  // namespace guide
