/*
 * Records the labels and buttons drawn in a frame and tests each button against the pointer as it
 * is drawn. BeginFrame empties the list and notes where a press began, Label and Button append
 * between the two stages, and EndFrame publishes the list and forgets a released press.
 */
#include "platform/ui/Gui.h"

#include "platform/input/Input.h"
#include "platform/scene/Engine.h"

namespace engine {

Gui::Gui(Engine& engine)
    : engine_(engine),
      begin_(engine.AddFrameHook(FrameStage::GuiBegin, [this] { BeginFrame(); })),
      end_(engine.AddFrameHook(FrameStage::GuiEnd, [this] { EndFrame(); })) {}

Vector2 Gui::PointerGui() const {
  const Input* in = engine_.Get<Input>();
  const Vector2 p = in ? in->PointerPosition() : Vector2();
  // Flips y to a top-left origin: on a screen 600 pixels high, pointer y 590 becomes 10.
  return {p.x, static_cast<float>(engine_.ScreenHeight()) - p.y};
}

void Gui::BeginFrame() {
  drawing_.clear();
  if (const Input* in = engine_.Get<Input>(); in && in->GetButtonDown(0)) {
    pressed_ = true;
    pressAt_ = PointerGui();
  }
}

void Gui::EndFrame() {
  drawn_.swap(drawing_);
  // Cleared only after the drawing calls, because Button needs the press in the frame of the
  // release.
  if (const Input* in = engine_.Get<Input>(); in && in->GetButtonUp(0)) pressed_ = false;
}

void Gui::Label(const Rect& rect, std::string_view text) {
  drawing_.push_back({Item::Kind::Label, rect, std::string(text), skin_.label.textColor});
}

bool Gui::Button(const Rect& rect, std::string_view text) {
  drawing_.push_back({Item::Kind::Button, rect, std::string(text), skin_.button.textColor});
  const Input* in = engine_.Get<Input>();
  if (!in || !in->GetButtonUp(0) || !pressed_) return false;
  const bool hit = rect.Contains(PointerGui()) && rect.Contains(pressAt_);
  if (hit) engine_.GetTrace().Emit(kinds::kGuiPress, {TraceField("label", std::string(text))});
  return hit;
}

}  // namespace engine
