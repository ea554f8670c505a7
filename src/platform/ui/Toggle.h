// A toggle: a control with an on-state that reports every change to the operations bound to
// it, with its own object; and the group that keeps at most one of its toggles on.
//
// In a group, switching a toggle on first switches the others off, so their "off" reports come
// before the new toggle's "on" report. A group that does not allow switching off keeps its last
// toggle on when asked to switch it off.
#pragma once

#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/ComponentRegistry.h"

namespace engine {

class ToggleGroup;

class Toggle : public Component {
 public:
  Ref<ToggleGroup> group;
  std::vector<ControlBinding> onValueChanged;
  bool interactable = true;

  bool IsOn() const { return isOn_; }
  // Changes the on-state and reports the change; setting the current state does nothing.
  void SetIsOn(bool on);
  // Sets the state without reporting it (authoring, restoring state).
  void SetIsOnWithoutNotify(bool on) { isOn_ = on; }
  // A user's tap: flips the state when interactable, active and enabled.
  void Click();

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class ToggleGroup;
  void Report();
  bool isOn_ = false;
};

class ToggleGroup : public Component {
 public:
  bool allowSwitchOff = false;

  // Toggles of this group on active objects, in the order they joined.
  const std::vector<Toggle*>& Toggles() const { return toggles_; }
  bool AnyTogglesOn() const;
  void SetAllTogglesOff();

 private:
  friend class Toggle;
  void Join(Toggle* t);
  void Leave(Toggle* t);
  void NotifyToggleOn(Toggle* on);
  std::vector<Toggle*> toggles_;
};

}  // namespace engine
