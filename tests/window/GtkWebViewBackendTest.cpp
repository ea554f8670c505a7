// The desktop's web views follow their components exactly, and load nothing but the pages of
// the allowed folder.
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "platform/window/DesktopShell.h"
#include "platform/window/detail/GtkShell.h"
#include "platform/window/detail/GtkWebViewBackend.h"
#include "support/TestSupport.h"

namespace {

using engine::WebView;

// Drives WebView components against real GTK and WebKit widgets, and is skipped where there is no
// display. SetUp opens a desktop shell on the test engine, which supplies the backend that
// components then use. The tests act on the component and look at the result on the native widget
// found through NativeOf, or in the log and trace. The shell must be open before a view is
// created.
class GtkWebViews : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    const std::string why = window_test::RequireDisplay();
    if (!why.empty()) GTEST_SKIP() << why;
    engine::ShellOptions options;
    options.allowedPages = {"http://127.0.0.1:9/pano/"};
    auto opened = engine::DesktopShell::Open(E(), options);
    ASSERT_TRUE(opened) << opened.error();
    shell = std::move(*opened);
    backend = engine::ShellWebViews(*shell);
    // Components have to reach this same backend through the engine, or NativeOf would be asked
    // about views it never made.
    ASSERT_EQ(E().Get<engine::WebViewBackend>(), backend);
  }
  // Closes the shell while the engine it was opened on still exists. This also runs after a
  // skipped SetUp, where the pointer is empty and the reset does nothing.
  void TearDown() override { shell.reset(); }

  WebView* NewView() { return E().CreateObject("WebView")->AddComponent<WebView>(); }

  std::unique_ptr<engine::DesktopShell> shell;
  engine::GtkWebViewBackend* backend = nullptr;
};

TEST_F(GtkWebViews, TheNativeViewIsMadeShownHiddenAndRemovedWhenTheComponentSays) {
  WebView* view = NewView();
  WebKitWebView* native = backend->NativeOf(*view);
  ASSERT_NE(native, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(native))) << "made hidden";

  // The AR scene's embedded frame in a 1280x720 window: 868 px wide, so a wide viewport lays
  // the page out 980 px wide and scales it to fit.
  view->SetReferenceRect(engine::Rect{310, 200, 1300, 720});
  view->SetWideViewport(true);
  // The width comes from the rectangle set above, so that call has to come first; 868 / 980 is
  // about 0.886.
  EXPECT_NEAR(webkit_web_view_get_zoom_level(native), 868.0 / 980.0, 1e-3);
  view->SetWideViewport(false);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(native), 1.0);

  view->Show(true, false, 0.4f);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native)));
  view->Hide(false, false, 0);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(native)));

  // The component is gone after this call, so neither view nor native may be used below.
  E().DestroyImmediate(view);
  EXPECT_TRUE(backend->Views().empty());
  WebView* next = NewView();
  EXPECT_NE(backend->NativeOf(*next), nullptr) << "a new view for every new component";
}

TEST_F(GtkWebViews, LoadsOutsideThePanoramaFolderAreRefusedWithALogLine) {
  const char* refused[] = {"file:///etc/passwd", "javascript:alert(document.cookie)",
                           "http://127.0.0.1:9/orbel/android/assets/image/qingxiushan.kq",
                           "http://127.0.0.2:9/pano/qingxiushan/tour.html", "guideview://close"};
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    WebView* view = NewView();
    view->Load(url);
    EXPECT_TRUE(
        Logged(std::string("webview: refused ") + url + " (load; only http(s) pages under http://127.0.0.1:9/pano/)"));
    // WebKit gives a null address for a view that has never loaded anything; a fresh view for each
    // address keeps this check independent of the earlier ones.
    EXPECT_EQ(webkit_web_view_get_uri(backend->NativeOf(*view)), nullptr) << "nothing was loaded";
    E().DestroyImmediate(view);
  }
  size_t events = 0;
  // Adds 1 for each matching event; the total must equal the number of addresses, so a refusal
  // reported twice would fail too.
  for (const auto& e : T().Events()) events += e.kind == "webview.refused";
  EXPECT_EQ(events, std::size(refused));
}

}  // namespace
