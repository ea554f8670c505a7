#include "core/TIPControl.h"

#include "core/API.h"
#include "platform/scene/SceneObject.h"

namespace guide {

void TIPControl::OnStart() { image = Object().GetComponent<engine::UIImage>(); }

void TIPControl::SetTipVisible(bool visible) {
  if (engine::UIImage* img = image.Get()) img->SetEnabled(visible);
  if (engine::SceneObject* scanner = ScannerGO.Get()) scanner->SetActive(visible);
}

void TIPControl::Update() {
  // The list hides the tip on every frame; the other rules act only on a change of the image.
  if (API::isInShowScrollViewMode) {
    SetTipVisible(false);
    return;
  }
  engine::UIImage* img = image.Get();
  if (!img) return;
  if (API::isSingleView || API::TrackedCount >= 1) {
    if (img->Enabled()) SetTipVisible(false);
    return;
  }
  if (!img->Enabled()) SetTipVisible(true);
}

}  // namespace guide
