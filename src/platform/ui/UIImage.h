// A UI image: a sprite drawn in its object's layout rectangle.
//
// Its enabled flag is whether it is drawn. Changing the sprite and showing or hiding the image
// are what a user sees, so each is a trace event ("ui.image"). Made by scene files or code,
// owned by its object.
#pragma once

#include "platform/scene/Sprite.h"
#include "platform/ui/UIGraphic.h"

namespace engine {

class UIImage : public UIGraphic {
 public:
  SpritePtr sprite;

  void SetSprite(SpritePtr s);
  // Sizes the layout rectangle to the sprite's pixels; nothing without a sprite or a rectangle.
  void SetNativeSize();

 protected:
  void OnStart() override { started_ = true; }
  void OnEnable() override;
  void OnDisable() override;

 private:
  bool started_ = false;
};

}  // namespace engine
