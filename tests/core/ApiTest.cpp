#include <gtest/gtest.h>

#include "core/API.h"
#include "core/DebugTools.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Gui.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UIEventSystem.h"
#include "platform/ui/UIImage.h"
#include "support/TestSupport.h"

using guide::API;
using guide::DebugTools;

namespace {

class Api : public testing_support::EngineTest {
 protected:
  Api() { API::ResetState(); }
  ~Api() override { API::ResetState(); }
};

// The catalogue is empty until it is first filled; then it holds the 43 spots in order, with
// the middle dot of row 10, and a second fill adds nothing.
TEST_F(Api, CatalogueFillsOnceInOrder) {
  EXPECT_TRUE(API::Model_NameDic.Empty());
  guide::NameTable& table = API::LoadModel_NameDic();
  EXPECT_EQ(&table, &API::Model_NameDic);
  ASSERT_EQ(table.Size(), 43u);
  const auto& rows = table.Entries();
  EXPECT_EQ(rows[0], (guide::NameTable::Entry{"huayuhu", "花雨湖生态休闲旅游区"}));
  EXPECT_EQ(rows[5], (guide::NameTable::Entry{"qingxiushan", "南宁青秀山旅游风景区"}));
  EXPECT_EQ(rows[9], (guide::NameTable::Entry{"shuijinshunzhuang", "水锦\xC2\xB7顺庄"}));
  EXPECT_EQ(rows[24].first, "yaoyongzhiwuyuan");
  EXPECT_EQ(rows[42], (guide::NameTable::Entry{"xijinhu", "西津湖景区"}));
  EXPECT_EQ(*table.Find("qingxiushan"), "南宁青秀山旅游风景区");
  EXPECT_EQ(&API::LoadModel_NameDic(), &table);
  EXPECT_EQ(table.Size(), 43u);
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[i].first, rows[j].first);
  }
}

// The shared state starts with the initial values of every field.
TEST_F(Api, FieldsStartWithTheirInitialValues) {
  EXPECT_FALSE(API::SelKey.has_value());
  EXPECT_FALSE(API::SelObj);
  EXPECT_FALSE(API::SelTrackableTF);
  EXPECT_FALSE(API::isSingleView || API::isModelview || API::isInShowScrollViewMode || API::lockCamera || API::OnTap ||
               API::loading || API::usingDebug);
  EXPECT_EQ(API::TrackedCount, 0);
  EXPECT_EQ(API::URL, "");
  EXPECT_EQ(API::UIWidth, 0);
  EXPECT_EQ(API::EVENT_STOP_Yanhua, "StopYanHua");
  EXPECT_EQ(API::assetsType_mould + API::assetsType_image + API::assetsType_text + API::assetsType_audio,
            "mould/image/text/audio/");
  EXPECT_EQ(API::extend, ".kq");
  EXPECT_TRUE(API::PathURL.ends_with("/orbel/android/assets/"));
  EXPECT_TRUE(API::WebURL.ends_with("/pano/"));
}

// Log makes the overlay once, under an existing or a new "~ME~", and appends each message with
// a line feed and a carriage return; with debugging off it records nothing.
TEST_F(Api, LogFeedsTheDebugOverlay) {
  API::Log("ignored");
  EXPECT_EQ(DebugTools::log, "");
  EXPECT_EQ(E().FindAny("~DebugTools"), nullptr);

  API::usingDebug = true;
  API::Log("first");
  API::Log(42);
  engine::SceneObject* me = E().Find("~ME~");
  ASSERT_NE(me, nullptr);
  ASSERT_EQ(me->ChildCount(), 1u);
  EXPECT_EQ(me->Child(0)->Name(), "~DebugTools");
  EXPECT_EQ(DebugTools::obj.Get(), me->Child(0));
  EXPECT_EQ(E().RootCount(), 1u);
  EXPECT_EQ(DebugTools::log, "first\n\r42\n\r");
  // Objects log their text form; the engine log hears nothing of it.
  API::Log(*me);
  EXPECT_TRUE(DebugTools::log.ends_with("~ME~\n\r"));
  EXPECT_FALSE(Logged("first"));

  // After a scene load the next line makes a new overlay under the existing "~ME~".
  E().DestroyImmediate(me->Child(0));
  API::Log("again");
  EXPECT_EQ(me->ChildCount(), 1u);
  EXPECT_TRUE(DebugTools::obj);
}

// The overlay draws the text in red from the top left and a "clean" button at the top right,
// whose press empties the text; later lines start a new text.
TEST_F(Api, DebugOverlayDrawsAndCleans) {
  E().SetScreenSize(800, 600);
  API::usingDebug = true;
  API::Log("hello");
  E().Step();
  auto* gui = E().Get<engine::Gui>();
  ASSERT_EQ(gui->Drawn().size(), 2u);
  const auto& button = gui->Drawn()[0];
  EXPECT_EQ(button.text, "clean");
  EXPECT_EQ(button.rect.x, 755);
  EXPECT_EQ(button.rect.y, 570);
  EXPECT_EQ(button.rect.width, 40);
  EXPECT_EQ(button.rect.height, 24);
  const auto& label = gui->Drawn()[1];
  EXPECT_EQ(label.text, "hello\n\r");
  EXPECT_EQ(label.rect.x, 5);
  EXPECT_EQ(label.rect.y, 0);
  EXPECT_EQ(label.rect.width, 800);
  EXPECT_EQ(label.color, engine::Color::Red());
  EXPECT_EQ(gui->GetSkin().label.textColor, engine::Color::Red());

  auto* input = E().Get<engine::Input>();
  input->MovePointer({770, 600 - 580});  // GUI y 580 is screen y 20
  input->PressButton(0);
  E().Step();
  input->ReleaseButton(0);
  E().Step();
  EXPECT_EQ(DebugTools::log, "");
  API::Log("next");
  EXPECT_EQ(DebugTools::log, "next\n\r");
}

// The pointer is over the UI when an image that takes ray casts lies under it on a canvas; not
// over the camera picture, and never without an event system.
TEST_F(Api, PointerOverUiNeedsAnImageUnderIt) {
  auto* input = E().Get<engine::Input>();
  auto* canvas = E().CreateObject("Canvas");
  canvas->AddComponent<engine::Canvas>();
  auto* button = E().CreateObject("Back", canvas);
  button->AddComponent<engine::LayoutRect>()->sizeDelta = {200, 100};
  button->AddComponent<engine::UIImage>();
  E().Step();
  input->MovePointer({960, 540});
  E().Step();
  EXPECT_FALSE(API::IsPointerOverUIObject());  // no event system yet
  E().CreateObject("EventSystem")->AddComponent<engine::UIEventSystem>();
  EXPECT_TRUE(API::IsPointerOverUIObject());
  input->MovePointer({100, 100});
  E().Step();
  EXPECT_FALSE(API::IsPointerOverUIObject());
}

}  // namespace
