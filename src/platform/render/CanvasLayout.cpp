#include "platform/render/detail/CanvasLayout.h"

#include <algorithm>

#include "platform/scene/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIImage.h"

namespace engine {

namespace {

constexpr Color kGold{1.0f, 0.78f, 0.25f, 1};

Color Scaled(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// What an image shows at its middle: its colour times its picture's middle pixel (a plain
// panel, a picture without pixels, is white).
Color MiddleColour(const UIImage& image) {
  Color c = image.color;
  const Sprite* s = image.sprite.get();
  if (s && s->width > 0 && s->height > 0 && s->rgba.size() == static_cast<size_t>(s->width) * s->height * 4) {
    const uint8_t* p = &s->rgba[(static_cast<size_t>(s->height / 2) * s->width + s->width / 2) * 4];
    c = {c.r * p[0] / 255.0f, c.g * p[1] / 255.0f, c.b * p[2] / 255.0f, c.a * p[3] / 255.0f};
  }
  return c;
}

// A text on a see-through panel (the spot's abstract over the camera's picture) would show
// what lies behind the panel between its strokes: it gets a backing of the panel's own colour,
// opaque, drawn as a card within the panel: the text's rectangle grown by a padding (so no
// stroke touches the card's edge) and kept the same padding inside the panel's edge (so the
// card sits in the panel with even margins, where the authored see-through colour stays).
// The panel is the nearest image above the text's object; a text on an image of its own (a
// name label, a button) or on a panel that hides what is behind it (a dialog, a list entry's
// face) needs none. `card` is the backing's rectangle, which the text is kept within too.
bool TextBacking(const SceneObject& o, int fontSize, Color& backing, ClipRect& card) {
  if (o.GetComponent<UIImage>()) return false;
  for (const SceneObject* p = o.Parent(); p; p = p->Parent()) {
    const UIImage* image = p->GetComponent<UIImage>();
    if (!image || !image->Enabled()) continue;
    const Color c = MiddleColour(*image);
    // At nine tenths and more, what lies behind cannot be made out through the panel.
    if (c.a >= 0.9f) return false;
    if (c.a <= 0.05f) continue;  // a frame with nothing in its middle: look further up
    backing = {c.r, c.g, c.b, 1};
    const LayoutRect* lr = p->GetComponent<LayoutRect>();
    const LayoutRect* own = o.GetComponent<LayoutRect>();
    if (!lr || !own) return false;
    const Rect r = lr->ScreenRect(), t = own->ScreenRect();
    const float pad = std::max(8.0f, 0.6f * static_cast<float>(fontSize));
    const ClipRect inner{r.x + pad, r.y + pad, r.x + r.width - pad, r.y + r.height - pad};
    card = ClipRect{t.x - pad, t.y - pad, t.x + t.width + pad, t.y + t.height + pad}.Intersect(inner);
    return true;
  }
  return false;
}

UiItem Solid(float x0, float y0, float x1, float y1, Color color, const ClipRect& clip) {
  UiItem item;
  item.kind = UiItem::Kind::Solid;
  item.box = {x0, y0, x1, y1};
  item.color = color;
  item.clip = clip;
  return item;
}

}  // namespace

void CanvasLayout::Build(const Engine& engine, std::vector<UiItem>& out) {
  roots_.clear();
  engine.ForEachObject([&](SceneObject& o) {
    if (!o.ActiveInHierarchy()) return;
    const Canvas* c = o.GetComponent<Canvas>();
    if (!c || !c->IsActiveAndEnabled()) return;
    const SceneObject* parent = o.Parent();
    if (parent && Canvas::Of(*parent)) return;
    roots_.push_back(c);
  });
  std::stable_sort(roots_.begin(), roots_.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  for (const Canvas* c : roots_) Add(c->Object(), ClipRect{}, out);
}

void CanvasLayout::Add(const SceneObject& o, const ClipRect& clip, std::vector<UiItem>& out) {
  if (!o.ActiveInHierarchy() || clip.Empty()) return;
  const LayoutRect* lr = o.GetComponent<LayoutRect>();
  ClipRect childClip = clip;
  if (lr) {
    const auto wc = lr->WorldCorners();
    const Rect sr = lr->ScreenRect();
    const ClipRect box{sr.x, sr.y, sr.x + sr.width, sr.y + sr.height};
    if (const UIImage* image = o.GetComponent<UIImage>(); image && image->Enabled()) {
      Color color = image->color;
      if (const Button* b = o.GetComponent<Button>(); b && !b->interactable) color = Scaled(color, 0.55f);
      if (const Toggle* t = o.GetComponent<Toggle>(); t && !t->interactable) color = Scaled(color, 0.55f);
      UiItem item;
      item.kind = UiItem::Kind::Sprite;
      item.sprite = &image->sprite;
      const float corners[8] = {wc[0].x, wc[0].y, wc[1].x, wc[1].y, wc[2].x, wc[2].y, wc[3].x, wc[3].y};
      std::copy(std::begin(corners), std::end(corners), item.corners);
      item.color = color;
      item.clip = clip;
      out.push_back(item);
    }
    if (const Toggle* t = o.GetComponent<Toggle>(); t && t->Enabled() && t->IsOn()) {
      // An entry that is on: a gold frame and a mark at its left.
      const float k = 4;
      out.push_back(Solid(box.x0, box.y1 - k, box.x1, box.y1, kGold, clip));
      out.push_back(Solid(box.x0, box.y0, box.x1, box.y0 + k, kGold, clip));
      out.push_back(Solid(box.x0, box.y0, box.x0 + k, box.y1, kGold, clip));
      out.push_back(Solid(box.x1 - k, box.y0, box.x1, box.y1, kGold, clip));
      const float cy = (box.y0 + box.y1) / 2, s = std::min(12.0f, (box.y1 - box.y0) / 4);
      out.push_back(Solid(box.x0 + 12, cy - s, box.x0 + 12 + 2 * s, cy + s, kGold, clip));
    }
    if (const Text* text = o.GetComponent<Text>(); text && text->Enabled() && !text->GetText().empty()) {
      UiItem item;
      item.kind = UiItem::Kind::Text;
      item.text = &text->GetText();
      item.fontSize = text->fontSize;
      item.color = text->color;
      item.box = box;
      item.clip = clip;
      Color backing;
      ClipRect card;
      if (TextBacking(o, text->fontSize, backing, card)) {
        out.push_back(Solid(card.x0, card.y0, card.x1, card.y1, backing, clip));
        item.clip = clip.Intersect(card);
      }
      out.push_back(item);
    }
    if (const ScrollView* sv = o.GetComponent<ScrollView>(); sv && sv->Enabled()) childClip = clip.Intersect(box);
  }
  for (size_t i = 0; i < o.ChildCount(); ++i) Add(*o.Child(i), childClip, out);
}

}  // namespace engine
