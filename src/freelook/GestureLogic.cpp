/*
 * Turns gestures into log lines. OnCreate subscribes the component to the recogniser, which then
 * calls the handlers. The drag handler keeps isDragging up to date, and the tap and pinch handlers
 * read it to stay silent during a drag, while swipes are logged regardless.
 */
#include "freelook/GestureLogic.h"

#include <string>

#include "platform/base/FloatText.h"
#include "platform/base/Log.h"
#include "platform/input/GestureRecognizer.h"
#include "platform/scene/Engine.h"

namespace guide {

namespace {
// The shortest text that reads back as the same float ("812.5", "1000").
std::string FloatText(float v) {
  char buf[32];
  const auto r = engine::FloatToChars(buf, buf + sizeof buf, v);
  // r.ptr marks the end of the written text, so the buffer needs no terminating null.
  return std::string(buf, r.ptr);
}
}  // namespace

void GestureLogic::OnCreate() {
  // If the engine has no GestureRecognizer, the component is simply not subscribed.
  if (auto* gestures = GetEngine().Get<engine::GestureRecognizer>()) gestures->Listen(*this);
}

void GestureLogic::OnDrag(const engine::DragGesture& gesture) {
  switch (gesture.phase) {
    case engine::GesturePhase::Started:
      isDragging = true;
      engine::LogInfo("drag start");
      break;
    case engine::GesturePhase::Updated:
      engine::LogInfo("dragging");
      break;
    case engine::GesturePhase::Ended:
      isDragging = false;
      engine::LogInfo("drag end");
      break;
  }
}

void GestureLogic::OnTap(const engine::TapGesture&) {
  if (!isDragging) engine::LogInfo("on tap");
}

void GestureLogic::OnPinch(const engine::PinchGesture& gesture) {
  if (!isDragging) engine::LogInfo(engine::PhaseName(gesture.phase));
}

void GestureLogic::OnSwipe(const engine::SwipeGesture& gesture) {
  engine::LogInfo(std::string(engine::DirectionName(gesture.direction)) + "  " + FloatText(gesture.velocity));
}

}  // namespace guide
