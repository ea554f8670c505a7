/*
 * Switches toggles on and off and keeps at most one on in a group as each turns on. Toggles join
 * their group when enabled and leave it when disabled. One that turns on has the group turn the
 * others off, and report that, before its own bindings run. Loops that call bindings go over
 * copies, since a binding may change the list.
 */
#include "platform/ui/Toggle.h"

#include <algorithm>

#include "platform/scene/Engine.h"

namespace engine {

void Toggle::OnEnable() {
  if (ToggleGroup* g = group.Get()) g->Join(this);
}

void Toggle::OnDisable() {
  if (ToggleGroup* g = group.Get()) g->Leave(this);
}

void Toggle::SetIsOn(bool on) {
  if (isOn_ == on) return;
  ToggleGroup* g = group.Get();
  // A toggle that is not active and enabled skips this rule and can be turned off.
  if (!on && g && !g->allowSwitchOff && IsActiveAndEnabled()) {
    // The group must keep one toggle on: this one stays on unless another is.
    const bool another =
        std::any_of(g->toggles_.begin(), g->toggles_.end(), [this](Toggle* t) { return t != this && t->isOn_; });
    if (!another) return;
  }
  isOn_ = on;
  if (on && g) g->NotifyToggleOn(this);
  Report();
}

void Toggle::Click() {
  if (!interactable || !IsActiveAndEnabled()) return;
  GetEngine().GetTrace().Emit(kinds::kUiToggle,
                              {TraceField("control", Object().Path()), TraceField::Bool("on", !isOn_)});
  SetIsOn(!isOn_);
}

void Toggle::Report() {
  const auto bindings = onValueChanged;
  const ControlEvent event{&Object(), isOn_};
  for (const auto& b : bindings) b.Invoke(event);
}

bool ToggleGroup::AnyTogglesOn() const {
  return std::any_of(toggles_.begin(), toggles_.end(), [](Toggle* t) { return t->IsOn(); });
}

void ToggleGroup::SetAllTogglesOff() {
  const bool keep = allowSwitchOff;
  // Without this the last toggle left on would refuse to go off. The old value is put back after
  // the loop, over any change a binding made meanwhile.
  allowSwitchOff = true;
  const auto copy = toggles_;
  for (Toggle* t : copy) {
    if (t->IsAlive()) t->SetIsOn(false);
  }
  allowSwitchOff = keep;
}

void ToggleGroup::Join(Toggle* t) {
  if (std::find(toggles_.begin(), toggles_.end(), t) == toggles_.end()) toggles_.push_back(t);
}

void ToggleGroup::Leave(Toggle* t) { std::erase(toggles_, t); }

void ToggleGroup::NotifyToggleOn(Toggle* on) {
  const auto copy = toggles_;
  for (Toggle* t : copy) {
    if (t != on && t->IsAlive() && t->isOn_) {
      t->isOn_ = false;
      t->Report();
    }
  }
}

}  // namespace engine
