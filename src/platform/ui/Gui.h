// The immediate-mode GUI: labels and buttons that components draw in OnGui, every frame.
//
// GUI coordinates are pixels with the origin at the top left of the screen. A button reports a
// press in the frame in which the primary pointer button is released over it, having gone down
// over it. What was drawn in the latest frame is kept (Drawn()), so tests and the program's
// timeline can see it; a window backend would paint the same list. The shared skin holds the
// text colour of labels and buttons: a component that changes it changes it for everything
// drawn after. Made by the platform's assembly (InstallPlatform) and owned by the engine; a
// frame's drawing begins at the engine's GuiBegin stage and ends at GuiEnd, around the OnGui
// calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Subscription.h"
#include "platform/base/Vector.h"
#include "platform/scene/Service.h"

namespace engine {

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

class Gui : public Service {
 public:
  struct Style {
    Color textColor = Color::White();
  };
  struct Skin {
    Style label;
    Style button;
  };
  struct Item {
    enum class Kind { Label, Button } kind;
    Rect rect;
    std::string text;
    Color color;
  };

  Skin& GetSkin() { return skin_; }

  void Label(const Rect& rect, std::string_view text);
  // True when the button was pressed (see above).
  bool Button(const Rect& rect, std::string_view text);

  // What the latest frame drew, in drawing order.
  const std::vector<Item>& Drawn() const { return drawn_; }
  // The pointer in GUI coordinates.
  Vector2 PointerGui() const;

  // Around the OnGui calls of a frame (the engine's GuiBegin and GuiEnd stages).
  void BeginFrame();
  void EndFrame();

  explicit Gui(Engine& engine);

 private:
  Engine& engine_;
  Skin skin_;
  std::vector<Item> drawing_;
  std::vector<Item> drawn_;
  Vector2 pressAt_;
  bool pressed_ = false;
  Subscription begin_;
  Subscription end_;
};

}  // namespace engine
