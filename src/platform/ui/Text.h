// A text label of the UI: a string drawn in its object's layout rectangle.
//
// Changing the text is what a user sees, so every change is a trace event. Made by scenes or
// code like any component.
#pragma once

#include <string>

#include "platform/base/Color.h"
#include "platform/scene/Component.h"

namespace engine {

class Text : public Component {
 public:
  int fontSize = 14;
  Color color = {0, 0, 0, 1};

  const std::string& GetText() const { return text_; }
  void SetText(std::string text);
  // Authoring: sets the text without a trace event.
  void SetTextWithoutNotify(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

}  // namespace engine
