#include "core/DebugTools.h"

#include "platform/scene/Engine.h"
#include "platform/ui/Gui.h"

namespace guide {

std::string DebugTools::log;
engine::ObjectRef DebugTools::obj;

void DebugTools::OnCreate() { obj = &Object(); }

void DebugTools::OnGui() {
  engine::Engine& e = GetEngine();
  engine::Gui* gui = e.Get<engine::Gui>();
  if (!gui) return;
  // The skin is shared: every label drawn after this one is red too.
  gui->GetSkin().label.textColor = engine::Color::Red();
  const auto w = static_cast<float>(e.ScreenWidth());
  const auto h = static_cast<float>(e.ScreenHeight());
  if (gui->Button({w - 45, h - 30, 40, 24}, "clean")) log.clear();
  gui->Label({5, 0, w, h}, log);
}

}  // namespace guide
