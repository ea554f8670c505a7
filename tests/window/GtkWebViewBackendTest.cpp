// The desktop's web views follow their components exactly, show nothing but the pages of the
// allowed folder, let those pages load and speak only within their server's origin, and put
// an error page in place of a page that cannot be shown.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "AssetServer.h"
#include "WindowTestSupport.h"
#include "platform/base/Files.h"
#include "platform/window/DesktopShell.h"
#include "platform/window/detail/GtkShell.h"
#include "platform/window/detail/GtkWebViewBackend.h"
#include "support/TestSupport.h"

namespace {

using assetserver::AssetServer;
using engine::WebView;

class GtkWebViews : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    const std::string why = window_test::RequireDisplay();
    if (!why.empty()) GTEST_SKIP() << why;
    engine::files::CreateDirectories(root.File("pano/spot"));
    server = std::make_unique<AssetServer>(root.Path());
    // As a plain static server: no content security policy of its own, so that what the view
    // enforces is what is tested.
    server->SetPagePolicy("");
    ASSERT_TRUE(server->Start("127.0.0.1", 0));
    foreign = std::make_unique<AssetServer>(elsewhere.Path());
    ASSERT_TRUE(foreign->Start("127.0.0.1", 0));
    engine::ShellOptions options;
    options.allowedPages = {server->BaseUrl() + "/pano/"};
    auto opened = engine::DesktopShell::Open(E(), options);
    ASSERT_TRUE(opened) << opened.error();
    shell = std::move(*opened);
    backend = engine::ShellWebViews(*shell);
    ASSERT_EQ(E().Get<engine::WebViewBackend>(), backend);
  }
  void TearDown() override {
    // What the views did, for a test that failed.
    if (HasFailure()) {
      for (const auto& e : T().Events()) {
        if (e.kind.rfind("webview", 0) == 0 || e.kind == engine::kinds::kLog)
          std::fprintf(stderr, "%s\n", e.ToJson().c_str());
      }
    }
    shell.reset();
  }

  void Page(const std::string& name, const std::string& text) {
    ASSERT_TRUE(engine::files::WriteAllAtomic(root.File("pano/spot/" + name), text));
  }
  std::string PageUrl(const std::string& name) const { return server->BaseUrl() + "/pano/spot/" + name; }

  // A view in the AR scene's embedded frame (868 px wide in the 1280x720 window), shown.
  WebView* NewView() {
    WebView* view = E().CreateObject("WebView")->AddComponent<WebView>();
    view->SetReferenceRect(engine::Rect{310, 200, 1300, 720});
    view->Show(false, false, 0);
    return view;
  }
  // Runs the toolkit and hands the page events over, as the shell's loop does, until `done`
  // holds (at most `seconds` of a quick machine, three times that on any).
  bool RunUntil(const std::function<bool()>& done, double seconds = 5) {
    return window_test::WaitFor(
        [&] {
          shell->Pump();
          backend->DeliverPending();
          return done();
        },
        seconds);
  }
  bool Traced(const std::string& kind, const std::string& key, const std::string& value) const {
    return engine_->GetTrace().Count(kind, key, value) > 0;
  }
  std::string Title(WebView* view) const {
    const char* t = webkit_web_view_get_title(backend->NativeOf(*view));
    return t ? t : "";
  }

  testing_support::TempDir root, elsewhere;
  std::unique_ptr<AssetServer> server, foreign;
  std::unique_ptr<engine::DesktopShell> shell;
  engine::GtkWebViewBackend* backend = nullptr;
};

TEST_F(GtkWebViews, TheNativeViewIsMadeShownHiddenAndRemovedWhenTheComponentSays) {
  WebView* view = E().CreateObject("WebView")->AddComponent<WebView>();
  WebKitWebView* native = backend->NativeOf(*view);
  ASSERT_NE(native, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(native))) << "made hidden";
  EXPECT_STREQ(webkit_web_view_get_default_content_security_policy(native), backend->ContentPolicy().c_str());

  view->Show(true, false, 0.4f);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native)));
  view->Hide(false, false, 0);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(native)));

  E().DestroyImmediate(view);
  EXPECT_TRUE(backend->Views().empty());
  WebView* next = NewView();
  EXPECT_NE(backend->NativeOf(*next), nullptr) << "a new view for every new component";
}

TEST_F(GtkWebViews, AWideViewportZoomsAPageAsItsOwnViewportDeclarationAsks) {
  // The embedded frame is 868 px wide: a page laid out for the device keeps its size, a page
  // that declares nothing is laid out 980 px wide and zoomed to fit, as on a phone.
  Page("device.html",
       "<!doctype html><meta name=viewport content='width=device-width, initial-scale=1'><title>device</title>");
  Page("legacy.html", "<!doctype html><title>legacy</title>");
  WebView* view = NewView();
  view->SetWideViewport(true);
  WebKitWebView* native = backend->NativeOf(*view);
  struct Case {
    const char* page;
    double zoom;
  } cases[] = {{"device.html", 1.0}, {"legacy.html", 868.0 / 980.0}, {"device.html", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const size_t loads = T().Count(engine::kinds::kWebViewLoaded);
    view->Load(PageUrl(c.page));
    ASSERT_TRUE(RunUntil([&] { return T().Count(engine::kinds::kWebViewLoaded) > loads; })) << "loaded";
    RunUntil([&] { return std::abs(webkit_web_view_get_zoom_level(native) - c.zoom) < 1e-3; }, 2);
    EXPECT_NEAR(webkit_web_view_get_zoom_level(native), c.zoom, 1e-3);
  }
  view->SetWideViewport(false);
  EXPECT_NEAR(webkit_web_view_get_zoom_level(native), 1.0, 1e-9) << "laid out at the view's width";
}

TEST_F(GtkWebViews, LoadsOutsideThePanoramaFolderAreRefusedWithALogLine) {
  const std::string base = server->BaseUrl();
  const std::string refused[] = {"file:///etc/passwd",
                                 "javascript:alert(document.cookie)",
                                 base + "/orbel/android/assets/image/qingxiushan.kq",
                                 "http://127.0.0.2:" + std::to_string(server->Port()) + "/pano/spot/tour.html",
                                 base + "/pano/spot/%2e%2e%2f%2e%2e%2forbel/android/assets/image/a_image.kq",
                                 "guideview://close"};
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    WebView* view = NewView();
    view->Load(url);
    EXPECT_TRUE(Logged("webview: refused " + url + " (load; only http(s) pages under " + base + "/pano/)"));
    ASSERT_TRUE(RunUntil([&] { return Title(view) == "此景点的内容暂不可用"; })) << "the error page";
    EXPECT_STREQ(webkit_web_view_get_uri(backend->NativeOf(*view)), "about:blank") << "nothing else was loaded";
    E().DestroyImmediate(view);
  }
  EXPECT_EQ(T().Count(engine::kinds::kWebViewRefused), std::size(refused));
  EXPECT_EQ(T().Count(engine::kinds::kWebViewFailed, "cause", "refused"), std::size(refused));
  EXPECT_EQ(server->TotalRequests(), 0u);
}

// A page of the allowed server, served without a content policy of its own, asks for a
// script, a picture, a fetch, an XHR and a frame of another origin, and tries to send the
// app's "close" through a picture: nothing reaches the other server, no message reaches the
// app, and the trace says what was refused.
TEST_F(GtkWebViews, APageLoadsAndSpeaksOnlyWithinItsServersOrigin) {
  const std::string other = foreign->BaseUrl();
  engine::files::CreateDirectories(elsewhere.File("pano/x"));
  ASSERT_TRUE(engine::files::WriteAllAtomic(elsewhere.File("pano/x/evil.js"), "location.href='guideview://close';"));
  Page("probe.js", "fetch('" + other +
                       "/pano/x/f').catch(function(){});\n"
                       "var x = new XMLHttpRequest(); x.open('GET', '" +
                       other +
                       "/pano/x/x'); x.send();\n"
                       "new Image().src = '" +
                       other +
                       "/pano/x/i.png';\n"
                       "document.title = 'probed';\n");
  Page("tour.html", "<!doctype html><title>tour</title><script src='" + other + "/pano/x/evil.js'></script><img src='" +
                        other +
                        "/pano/x/pic.png'><img src='guideview://close'><iframe src='frame.html'></iframe>"
                        "<script src='probe.js'></script>");
  Page("frame.html", "<!doctype html><a href='guideview://close' id=c>x</a>");
  WebView* view = NewView();
  view->Load(PageUrl("tour.html"));
  ASSERT_TRUE(RunUntil([&] { return Title(view) == "probed" && T().Count(engine::kinds::kWebViewLoaded) > 0; }))
      << "the page's own script ran";
  // What the page was refused is told once its requests were made.
  RunUntil([&] { return T().Count(engine::kinds::kWebViewRefused) >= 6; }, 2);
  for (const char* path : {"/pano/x/evil.js", "/pano/x/pic.png", "/pano/x/f", "/pano/x/x", "/pano/x/i.png"}) {
    EXPECT_TRUE(Traced(engine::kinds::kWebViewRefused, "url", other + path)) << path;
  }
  EXPECT_EQ(foreign->TotalRequests(), 0u);
  EXPECT_EQ(server->RequestCount("/pano/spot/frame.html"), 0u) << "no frame";
  EXPECT_EQ(T().Count(engine::kinds::kWebViewMessage), 0u);
  EXPECT_EQ(T().Count(engine::kinds::kWebViewDestroy), 0u);
}

// A page that cannot be shown (no server, a missing page, an error of the server, a redirect
// to an address that is refused) gives way to the error page, with a log line and a
// "webview.failed" event that says why; its "关闭" still sends the app's "close".
TEST_F(GtkWebViews, APageThatCannotLoadShowsTheErrorPageAndSaysWhy) {
  Page("tour.html", "<!doctype html><title>tour</title>");
  server->SetFault("/pano/spot/broken.html", assetserver::Fault::Status(500));
  server->SetFault("/pano/spot/script.html", assetserver::Fault::Redirect("javascript:alert(1)"));
  server->SetFault("/pano/spot/data.html", assetserver::Fault::Redirect("data:text/html,<b>x</b>"));
  server->SetFault("/pano/spot/away.html", assetserver::Fault::Redirect(foreign->BaseUrl() + "/pano/x/tour.html"));
  struct Case {
    std::string url;
    std::string cause, reason;
  } cases[] = {
      {PageUrl("missing.html"), "http", "HTTP 404"},
      {PageUrl("broken.html"), "http", "HTTP 500"},
      {PageUrl("script.html"), "refused", "redirected to javascript:alert(1), which is refused"},
      {PageUrl("data.html"), "refused", ""},
      {PageUrl("away.html"), "refused", "redirected to " + foreign->BaseUrl() + "/pano/x/tour.html, which is refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t failed = T().Count(engine::kinds::kWebViewFailed);
    WebView* view = NewView();
    view->Load(c.url);
    ASSERT_TRUE(RunUntil([&] { return T().Count(engine::kinds::kWebViewFailed) > failed; })) << "a failure reported";
    const engine::TraceEvent* e = T().Last(engine::kinds::kWebViewFailed);
    EXPECT_EQ(e->Get("view"), "WebView");
    EXPECT_EQ(e->Get("url"), c.url);
    EXPECT_EQ(e->Get("cause"), c.cause);
    if (!c.reason.empty()) {
      EXPECT_EQ(e->Get("reason"), c.reason);
    }
    EXPECT_TRUE(RunUntil([&] { return Title(view) == "此景点的内容暂不可用"; })) << "the error page";
    E().DestroyImmediate(view);
  }
  for (const auto& e : T().OfKind(engine::kinds::kWebViewLoaded)) ADD_FAILURE() << "shown as loaded: " << e->Get("url");
  for (const std::string& target : {std::string("javascript:alert(1)"), std::string("data:text/html,<b>x</b>"),
                                    foreign->BaseUrl() + "/pano/x/tour.html"}) {
    EXPECT_TRUE(Traced(engine::kinds::kWebViewRefused, "url", target)) << target;
  }

  // The server down: the error page says so, and its "关闭" reaches the app.
  server->Stop();
  const std::string down = PageUrl("tour.html");
  WebView* view = NewView();
  view->Load(down);
  ASSERT_TRUE(RunUntil([&] { return Title(view) == "此景点的内容暂不可用"; }));
  EXPECT_EQ(T().Last(engine::kinds::kWebViewFailed)->Get("cause"), "unreachable");
  EXPECT_TRUE(Logged("webview: the page " + down +
                     " cannot be shown: " + T().Last(engine::kinds::kWebViewFailed)->Get("reason") +
                     "; the view shows \"此景点的内容暂不可用\" instead"));
  webkit_web_view_evaluate_javascript(backend->NativeOf(*view), "document.querySelector('a').click()", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(RunUntil([&] { return Traced(engine::kinds::kWebViewMessage, "path", "close"); })) << "关闭 sends close";
}

// A redirect to a local file makes WebKit end the page process before anyone is asked: the
// view shows the error page, and that page is not loaded again (it would end the process again).
TEST_F(GtkWebViews, APageWhoseRedirectEndsThePageProcessIsNotLoadedAgain) {
  server->SetFault("/pano/spot/local.html", assetserver::Fault::Redirect("file:///etc/passwd"));
  Page("tour.html", "<!doctype html><title>tour</title>");
  WebView* view = NewView();
  view->Load(PageUrl("local.html"));
  ASSERT_TRUE(RunUntil([&] { return T().Count(engine::kinds::kWebViewFailed) > 0; }));
  EXPECT_EQ(T().Last(engine::kinds::kWebViewFailed)->Get("cause"), "crashed");
  EXPECT_TRUE(RunUntil([&] { return Title(view) == "此景点的内容暂不可用"; })) << "the error page";
  EXPECT_EQ(T().Count(engine::kinds::kWebViewLoaded, "url", "file:///etc/passwd"), 0u);

  const size_t requests = server->RequestCount("/pano/spot/local.html");
  view->Load(PageUrl("local.html"));
  EXPECT_EQ(server->RequestCount("/pano/spot/local.html"), requests);
  EXPECT_TRUE(Traced(engine::kinds::kWebViewRefused, "url", PageUrl("local.html")));
  ASSERT_TRUE(RunUntil([&] { return T().Count(engine::kinds::kWebViewFailed) > 1; }));
  EXPECT_EQ(T().Count(engine::kinds::kWebViewProcessGone), 1u);
  // Other pages load as before, in a new page process.
  const size_t loads = T().Count(engine::kinds::kWebViewLoaded);
  view->Load(PageUrl("tour.html"));
  EXPECT_TRUE(RunUntil([&] { return T().Count(engine::kinds::kWebViewLoaded) > loads; }));
}

}  // namespace
