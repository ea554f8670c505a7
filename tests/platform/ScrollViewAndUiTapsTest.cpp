#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/WebView.h"
#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIEventSystem.h"
#include "platform/ui/UIImage.h"
#include "support/TestSupport.h"

using engine::LayoutRect;
using engine::SceneObject;
using engine::Vector2;
using testing_support::EngineTest;

namespace {

// A 1000 x 600 screen with a canvas, an event system, a button, and a list: a 300 x 200
// viewport in the middle of the screen whose 300 x 500 content holds five 100 high toggle
// entries of one group, the first at the top.
class UiTaps : public EngineTest {
 protected:
  UiTaps() {
    E().SetScreenSize(1000, 600);
    events = E().CreateObject("EventSystem")->AddComponent<engine::UIEventSystem>();
    canvas = E().CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    button = Element("Button", canvas, {100, 60}, {-400, 250})->AddComponent<engine::Button>();
    button->onClick.push_back(Binding([this](const engine::ControlEvent&) { ++presses; }));
    SceneObject* viewport = Element("List", canvas, {300, 200}, {0, 0});
    scroll = viewport->AddComponent<engine::ScrollView>();
    LayoutRect* content = E().CreateObject("Content", viewport)->AddComponent<LayoutRect>();
    content->anchorMin = content->anchorMax = content->pivot = {0.5f, 1};
    content->sizeDelta = {300, 500};
    content->SetAnchoredPosition({0, 0});
    scroll->content = content;
    group = content->Object().AddComponent<engine::ToggleGroup>();
    group->allowSwitchOff = true;
    for (int i = 0; i < 5; ++i) {
      SceneObject* entry = E().CreateObject("e" + std::to_string(i), &content->Object());
      entry->SetActive(false);  // a toggle joins its group when it becomes enabled
      auto* rect = entry->AddComponent<LayoutRect>();
      rect->anchorMin = rect->anchorMax = rect->pivot = {0.5f, 1};
      rect->sizeDelta = {300, 100};
      rect->SetAnchoredPosition({0, -100.0f * static_cast<float>(i)});
      entry->AddComponent<engine::UIImage>();
      auto* toggle = entry->AddComponent<engine::Toggle>();
      toggle->group = group;
      toggle->onValueChanged.push_back(Binding(
          [this](const engine::ControlEvent& e) { changes.push_back(e.source->Name() + (e.value ? " on" : " off")); }));
      entry->SetActive(true);
      entries.push_back(toggle);
    }
    E().Step();
  }
  SceneObject* Element(const std::string& name, SceneObject* parent, Vector2 size, Vector2 at) {
    SceneObject* o = E().CreateObject(name, parent);
    auto* rect = o->AddComponent<LayoutRect>();
    rect->sizeDelta = size;
    rect->SetAnchoredPosition(at);
    o->AddComponent<engine::UIImage>();
    return o;
  }
  engine::ControlBinding Binding(std::function<void(const engine::ControlEvent&)> fn) {
    engine::ControlBinding b;
    b.target = events;
    b.operation = "test";
    b.call = [fn](engine::Component&, const engine::ControlEvent& e) { fn(e); };
    return b;
  }
  engine::Input& In() { return *E().Get<engine::Input>(); }
  // Finger 0 down at `from`, moved to each point in later frames, lifted after.
  void Touch(Vector2 from, std::vector<Vector2> path = {}) {
    In().TouchDown(0, from);
    E().Step();
    for (Vector2 p : path) {
      In().TouchMove(0, p);
      E().Step();
    }
    In().TouchUp(0);
    E().Step();
  }
  std::string Hit(Vector2 at) {
    std::vector<engine::UIRaycastHit> hits;
    events->RaycastAll(at, hits);
    return hits.empty() ? "" : hits.front().graphic->Object().Name();
  }

  engine::UIEventSystem* events;
  SceneObject* canvas;
  engine::Button* button;
  engine::ScrollView* scroll;
  engine::ToggleGroup* group;
  std::vector<engine::Toggle*> entries;
  int presses = 0;
  std::vector<std::string> changes;
};

// A tap presses the button or clicks the toggle under it; a press that slides off, or one on
// an element in front without a control, fires nothing.
TEST_F(UiTaps, TapsReachTheControlUnderThePointer) {
  Touch({100, 550});
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(T().Count(engine::kinds::kUiPress, "control", "Canvas/Button"), 1u);
  Touch({100, 550}, {{500, 550}});  // slid off the button
  EXPECT_EQ(presses, 1);
  Touch({500, 370});  // the first entry
  Touch({500, 270});  // the second: the first's switch-off comes first
  EXPECT_EQ(changes, (std::vector<std::string>{"e0 on", "e0 off", "e1 on"}));
  EXPECT_EQ(T().Count(engine::kinds::kUiToggle), 2u);
  Element("Shield", canvas, {300, 300}, {-400, 250});
  Touch({100, 550});
  EXPECT_EQ(presses, 1);
}

// Entries scrolled out of the viewport take no ray casts; a drag that begins over the list
// scrolls it with the finger (from the press point, once past the threshold) and clicks
// nothing; scrolling stops at the content's ends.
TEST_F(UiTaps, DragOverTheListScrollsItAndClicksNothing) {
  EXPECT_EQ(scroll->NormalizedPosition(), Vector2(0, 1));
  EXPECT_EQ(Hit({500, 350}), "e0");
  EXPECT_EQ(Hit({500, 150}), "");  // e2 lies there, below the viewport
  Touch({500, 250}, {{500, 255}, {500, 270}, {500, 400}});
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(scroll->NormalizedPosition(), Vector2(0, 0.5f));
  EXPECT_EQ(Hit({500, 300}), "e2");
  EXPECT_EQ(T().Count(engine::kinds::kUiScroll), 2u);
  Touch({500, 250}, {{500, 590}});
  EXPECT_EQ(scroll->NormalizedPosition(), Vector2(0, 0));
  EXPECT_EQ(Hit({500, 210}), "e4");
  scroll->SetNormalizedPosition({3, 2});  // clamped; the fixed axis stays
  EXPECT_EQ(scroll->NormalizedPosition(), Vector2(0, 1));
  EXPECT_EQ(Hit({500, 350}), "e0");
}

class UiLayout : public EngineTest {
 protected:
  UiLayout() {
    E().SetScreenSize(1000, 600);
    canvas = E().CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
  }
  SceneObject* canvas;
};

// The screen area of a rectangle is where it lies on the screen; SetSize gives the size
// whatever the anchors; a web view framed by a rectangle takes its area when it is set.
TEST_F(UiLayout, ScreenAreaSizeAndWebViewFrame) {
  auto* area = E().CreateObject("Area", canvas)->AddComponent<LayoutRect>();
  area->anchorMin = {0, 0};
  area->anchorMax = {1, 1};
  area->sizeDelta = {-200, -100};
  area->SetSize({700, 420});
  EXPECT_EQ(area->Size(), Vector2(700, 420));
  EXPECT_EQ(area->sizeDelta, Vector2(-300, -180));
  area->Object().SetPosition({400, 300, 0});
  const engine::Rect r = area->ScreenRect();
  EXPECT_FLOAT_EQ(r.x, 50);
  EXPECT_FLOAT_EQ(r.y, 90);
  EXPECT_FLOAT_EQ(r.width, 700);
  EXPECT_FLOAT_EQ(r.height, 420);

  auto* view = E().CreateObject("WebView")->AddComponent<engine::WebView>();
  view->SetReferenceRect(*area);
  area->Object().SetPosition({0, 0, 0});
  EXPECT_FLOAT_EQ(view->Frame().x, 50);
  EXPECT_FLOAT_EQ(view->Frame().width, 700);
  const auto* frame = T().Last(engine::kinds::kWebViewFrame);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Get("y"), "90");
  EXPECT_EQ(frame->Get("height"), "420");
}

// When the screen changes size (a window made wider or taller), every element keeps its place
// at its anchors (one in a corner stays in that corner, one on a stretched parent's edge stays
// on that edge) and a web view framed by a rectangle takes the rectangle's new area.
TEST_F(UiLayout, ElementsKeepTheirAnchorsWhenTheScreenChangesSizeAndAFramedViewFollows) {
  auto* corner = E().CreateObject("Corner", canvas)->AddComponent<LayoutRect>();
  corner->anchorMin = corner->anchorMax = {1, 1};
  corner->sizeDelta = {100, 60};
  corner->SetAnchoredPosition({-60, -40});
  auto* area = E().CreateObject("Area", canvas)->AddComponent<LayoutRect>();
  area->anchorMin = {0.1f, 0.1f};
  area->anchorMax = {0.9f, 0.9f};
  area->sizeDelta = {0, 0};
  area->SetAnchoredPosition({0, 0});
  auto* edge = E().CreateObject("Edge", &area->Object())->AddComponent<LayoutRect>();
  edge->anchorMin = edge->anchorMax = {1, 0};
  edge->pivot = {1, 1};
  edge->sizeDelta = {80, 40};
  edge->SetAnchoredPosition({0, -10});
  auto* view = E().CreateObject("WebView")->AddComponent<engine::WebView>();
  view->SetReferenceRect(*area);
  E().Step();
  EXPECT_FLOAT_EQ(view->Frame().width, 800);

  E().SetScreenSize(1600, 900);
  E().Step();
  const engine::Rect c = corner->ScreenRect(), a = area->ScreenRect(), d = edge->ScreenRect();
  EXPECT_FLOAT_EQ(c.x + c.width / 2, 1600 - 60);
  EXPECT_FLOAT_EQ(c.y + c.height / 2, 900 - 40);
  EXPECT_FLOAT_EQ(a.x, 160);
  EXPECT_FLOAT_EQ(a.y, 90);
  EXPECT_FLOAT_EQ(a.width, 1280);
  EXPECT_FLOAT_EQ(d.x + d.width, 1440);
  EXPECT_FLOAT_EQ(d.y + d.height, 80);
  EXPECT_FLOAT_EQ(view->Frame().x, 160);
  EXPECT_FLOAT_EQ(view->Frame().y, 90);
  EXPECT_FLOAT_EQ(view->Frame().width, 1280);
  EXPECT_FLOAT_EQ(view->Frame().height, 720);
}

}  // namespace
