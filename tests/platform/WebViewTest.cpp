#include <gtest/gtest.h>

#include "platform/device/WebView.h"
#include "platform/input/Input.h"
#include "support/TestSupport.h"

using engine::Ref;
using engine::WebView;
using engine::WebViewMessage;
using testing_support::EngineTest;

namespace {

TEST(WebViewMessage, OnlyTheOverlaySchemeIsAMessage) {
  WebViewMessage m;
  ASSERT_TRUE(WebViewMessage::Parse("guideview://close", m));
  EXPECT_EQ(m.path, "close");
  ASSERT_TRUE(WebViewMessage::Parse("guideview://open/?spot=qingxiushan&x=", m));
  EXPECT_EQ(m.path, "open");
  EXPECT_EQ(m.args.at("spot"), "qingxiushan");
  EXPECT_EQ(m.args.at("x"), "");
  EXPECT_FALSE(WebViewMessage::Parse("http://host/guideview://close", m));
  EXPECT_FALSE(WebViewMessage::Parse("guideview:close", m));
}

class WebViews : public EngineTest {};

// The back key inside a view goes back through the page's history, then asks the should-close
// handler; a true answer removes the view. A page's navigation to our scheme is a message.
TEST_F(WebViews, BackKeyHistoryShouldCloseAndMessages) {
  auto* view = E().CreateObject("WebView")->AddComponent<WebView>();
  Ref<WebView> ref(view);
  int asked = 0;
  std::vector<std::string> messages;
  view->SetBackKeyEnabled(true);
  view->SetShouldCloseHandler([&](WebView&) { return ++asked > 1; });
  view->SetMessageHandler([&](WebView&, const WebViewMessage& m) { messages.push_back(m.path); });
  view->Load("http://pano/a/tour.html");
  view->Show(true, false, 0.4f);
  view->PageNavigate("http://pano/a/room2.html");
  view->PageNavigate("guideview://close");
  EXPECT_EQ(messages, std::vector<std::string>{"close"});
  EXPECT_EQ(view->Url(), "http://pano/a/room2.html");
  view->PressBackKey();
  EXPECT_EQ(view->Url(), "http://pano/a/tour.html");
  view->PressBackKey();  // asked once: stays
  EXPECT_TRUE(ref);
  view->PressBackKey();  // asked again: closes
  EXPECT_FALSE(ref);
  auto* backend = static_cast<engine::HeadlessWebViewBackend*>(E().Get<engine::WebViewBackend>());
  EXPECT_TRUE(backend->Views().empty());
  EXPECT_EQ(T().Count(engine::kinds::kWebViewDestroy), 1u);
}

// Each thing a view does reaches the backend's operation for it, right after its trace event
// and with the view's new state to read; a navigation of the page itself asks nothing of it.
TEST_F(WebViews, EachThingAViewDoesReachesItsBackendsOperation) {
  struct Recording : engine::HeadlessWebViewBackend {
    std::vector<std::string> calls;
    engine::Trace* trace = nullptr;
    void Note(const std::string& op, const WebView& v) {
      calls.push_back(op + " after " + trace->Events().back().kind + " at " + v.Url());
    }
    void Place(WebView& v) override { Note("place", v); }
    void SetWideViewport(WebView& v) override { Note("viewport", v); }
    void Load(WebView& v) override { Note("load", v); }
    void Show(WebView& v) override { Note("show", v); }
    void Hide(WebView& v) override { Note("hide", v); }
    void Stop(WebView& v) override { Note("stop", v); }
    void GoBack(WebView& v) override { Note("back", v); }
  };
  auto* backend = static_cast<Recording*>(E().Provide<engine::WebViewBackend>(std::make_unique<Recording>()));
  backend->trace = &T();
  auto* view = E().CreateObject("WebView")->AddComponent<WebView>();
  view->SetBackKeyEnabled(true);
  view->SetReferenceRect(engine::Rect{0, 0, 100, 50});
  view->SetWideViewport(true);
  view->Load("http://pano/a/tour.html");
  view->Show(true, false, 0.4f);
  view->PageNavigate("http://pano/a/room2.html");
  view->PressBackKey();
  view->Stop();
  view->Hide(false, false, 0);
  EXPECT_EQ(backend->calls, (std::vector<std::string>{
                                "place after webview.frame at ",
                                "viewport after webview.viewport at ",
                                "load after webview.load at http://pano/a/tour.html",
                                "show after webview.show at http://pano/a/tour.html",
                                "back after webview.back at http://pano/a/tour.html",
                                "stop after webview.stop at http://pano/a/tour.html",
                                "hide after webview.hide at http://pano/a/tour.html",
                            }));
}

}  // namespace

namespace {

// A shown web view is a native overlay: a touch or a click that lands inside its frame belongs
// to the page (the view notes it) and never reaches the app, for as long as it lasts; one
// outside reaches the app; a hidden or removed view takes nothing.
TEST_F(WebViews, TouchesInsideTheFrameBelongToThePage) {
  auto& input = *E().Get<engine::Input>();
  auto* view = E().CreateObject("WebView")->AddComponent<WebView>();
  view->SetReferenceRect(engine::Rect{100, 100, 400, 300});
  view->Load("http://pano/a/tour.html");
  view->Show(true, false, 0.4f);

  input.TouchDown(0, {200, 200});
  E().Step();
  EXPECT_TRUE(input.Touches().empty());
  EXPECT_FALSE(input.GetButtonDown(0));
  EXPECT_EQ(T().Count(engine::kinds::kWebViewTouch), 1u);
  input.TouchMove(0, {700, 200});  // the same touch, dragged out of the frame: still the page's
  E().Step();
  input.TouchUp(0);
  E().Step();
  EXPECT_TRUE(input.Touches().empty());
  EXPECT_FALSE(input.GetButtonUp(0));

  input.MovePointer({300, 250});
  input.PressButton(0);
  E().Step();
  EXPECT_FALSE(input.GetButtonDown(0));
  input.ReleaseButton(0);
  E().Step();
  EXPECT_FALSE(input.GetButtonUp(0));

  input.TouchDown(1, {50, 50});
  E().Step();
  ASSERT_EQ(input.Touches().size(), 1u);
  input.TouchUp(1);
  E().Step();

  view->Hide(true, false, 0.4f);
  input.TouchDown(0, {200, 200});
  E().Step();
  EXPECT_EQ(input.Touches().size(), 1u);
  input.TouchUp(0);
  view->Show(true, false, 0.4f);
  E().Step();
  E().DestroyImmediate(view);
  input.TouchDown(2, {200, 200});
  E().Step();
  EXPECT_EQ(input.Touches().size(), 1u);
}

}  // namespace
