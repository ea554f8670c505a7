/*
 * Plays the huishou frames for a limited time, then either hides the image or loops the jieshuo
 * frames, as isJieshuoNext decides. Each task shows one frame, waits, advances the shared index
 * and starts its successor. StopAllTasks therefore has to come before a new run, or two chains
 * would advance the same index.
 */
#include "ui/FrameAnimation.h"

#include "platform/scene/Engine.h"

namespace guide {

void FrameAnimation::OnStart() {
  if (mImage) return;  // an authored image keeps its authored state
  mImage = Object().GetComponent<engine::UIImage>();
  if (engine::UIImage* image = mImage.Get()) {
    if (!huishou.empty()) image->SetSprite(huishou[0]);
    image->SetEnabled(false);
  }
}

void FrameAnimation::OnPlayWawaJieshuo(bool enabled) {
  if (enabled) {
    isJieshuoNext = true;
  } else {
    // Turning it off still plays the huishou run below; with the flag cleared, that run ends by
    // hiding the image.
    StopAllTasks();
    isJieshuoNext = false;
  }
  PlayHuishou();
}

void FrameAnimation::PlayHuishou() {
  StopAllTasks();
  index = 0;
  startPlayTime = GetEngine().Time();
  if (engine::UIImage* image = mImage.Get()) image->SetEnabled(true);
  StartTask(DelayPlayHuishou(true, huishouTime));
}

void FrameAnimation::Show(const std::vector<engine::SpritePtr>& frames) {
  engine::UIImage* image = mImage.Get();
  if (image && index >= 0 && static_cast<size_t>(index) < frames.size())
    image->SetSprite(frames[static_cast<size_t>(index)]);
}

void FrameAnimation::Advance(const std::vector<engine::SpritePtr>& frames) {
  ++index;
  // Three frames give 0, 1, 2, 0; an empty list keeps index at 0, and Show then draws nothing.
  if (static_cast<size_t>(index) >= frames.size()) index = 0;
}

engine::Task FrameAnimation::DelayPlayHuishou(bool looping, float anitime) {
  Show(huishou);
  co_await engine::Wait(deltaTime);
  Advance(huishou);
  // Time is checked only after a wait, so a run can overshoot: with 0.1 s waits, a 0.25 s limit
  // ends near 0.3 s. The -1 marks the run as finished.
  if (startPlayTime != -1 && GetEngine().Time() - startPlayTime >= anitime) {
    looping = false;
    startPlayTime = -1;
    OnHuishouFinished();
  }
  if (looping) StartTask(DelayPlayHuishou(true, anitime));
}

void FrameAnimation::OnHuishouFinished() {
  if (isJieshuoNext) {
    index = 0;
    StartTask(DelayPlayJieshuo());
    return;
  }
  StopAllTasks();
  isJieshuoNext = false;
  index = 0;
  if (engine::UIImage* image = mImage.Get()) image->SetEnabled(false);
}

engine::Task FrameAnimation::DelayPlayJieshuo() {
  Show(jieshuo);
  co_await engine::Wait(deltaTime);
  Advance(jieshuo);
  // No time limit here: this loop runs until StopAllTasks is called.
  StartTask(DelayPlayJieshuo());
}

}  // namespace guide
