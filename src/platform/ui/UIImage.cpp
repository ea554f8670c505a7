/*
 * Changes an image's sprite and size, and emits a trace event when the sprite is set through
 * SetSprite or the image is shown or hidden after its start. Writing the public sprite field
 * directly emits nothing.
 */
#include "platform/ui/UIImage.h"

#include "platform/scene/Engine.h"
#include "platform/ui/LayoutRect.h"

namespace engine {

// Emits even when the same sprite is set again; a null sprite is reported with an empty name.
void UIImage::SetSprite(SpritePtr s) {
  sprite = std::move(s);
  GetEngine().GetTrace().Emit(kinds::kUiImage, {TraceField("object", Object().Path()),
                                                TraceField("sprite", sprite ? sprite->name : std::string())});
}

void UIImage::SetNativeSize() {
  auto* rect = Object().GetComponent<LayoutRect>();
  if (!sprite || !rect) return;
  // A sprite of 64 by 32 pixels gives a sizeDelta of {64, 32}.
  rect->sizeDelta = {static_cast<float>(sprite->width), static_cast<float>(sprite->height)};
}

// Only changes after the image first started are reported: the scene's initial state is not
// a change.
void UIImage::OnEnable() {
  if (started_)
    GetEngine().GetTrace().Emit(kinds::kUiImage,
                                {TraceField("object", Object().Path()), TraceField::Bool("enabled", true)});
}

void UIImage::OnDisable() {
  if (started_)
    GetEngine().GetTrace().Emit(kinds::kUiImage,
                                {TraceField("object", Object().Path()), TraceField::Bool("enabled", false)});
}

}  // namespace engine
