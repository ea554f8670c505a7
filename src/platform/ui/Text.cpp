/*
 * Stores a label's string and emits a trace event only when the new string differs.
 */
#include "platform/ui/Text.h"

#include "platform/scene/Engine.h"

namespace engine {

void Text::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  GetEngine().GetTrace().Emit(kinds::kUiText, {TraceField("object", Object().Path()), TraceField(keys::kText, text_)});
}

}  // namespace engine
