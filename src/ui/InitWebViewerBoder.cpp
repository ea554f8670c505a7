/*
 * Measures the parent once at creation: 1000 by 500 there gives a frame of 700 by 350 and an
 * API::UIWidth of 1000, which UIControl::LoadFromFile reads.
 */
#include "ui/InitWebViewerBoder.h"

#include "core/API.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/LayoutRect.h"

namespace guide {

void InitWebViewerBoder::OnCreate() {
  const engine::SceneObject* parent = Object().Parent();
  const engine::Rect area = parent ? engine::LayoutRect::RectOf(*parent) : engine::Rect{};
  width = area.width;
  height = area.height;
  API::UIWidth = width;
  if (auto* rect = Object().GetComponent<engine::LayoutRect>()) rect->SetSize({0.7f * width, 0.7f * height});
}

}  // namespace guide
