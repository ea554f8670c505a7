// The web view backend of the desktop: each WebView component is a real WebKitGTK view, a
// child of the shell's overlay placed at the component's frame.
//
// It follows the component exactly: made hidden when the component is made, placed when its
// frame is set, loading when it loads, shown, hidden, stopped and removed when the component
// says. What a view may show and load (PagePolicy.h):
// - every load, every navigation of the page and every redirect of either passes the page
//   policy (http(s) under the allowed folders, read as a server reads the path); what does not
//   is refused with a log line and a "webview.refused" trace event, and a page that frames
//   another page has the frame refused;
// - every page is held to the view's content security policy (PageContentPolicy: subresources
//   only from the allowed folders' origins, no plugin, frame or worker), whatever its server
//   sends; what the page is refused that way is traced as "webview.refused" too;
// - a page's message (an address of the "guideview" scheme, through WebKit's URI scheme
//   handler) is taken only when the top frame navigates to it from an allowed page or from the
//   view's own error page; a picture, a fetch or a frame of that scheme is refused.
// A page that cannot be shown (the server cannot be reached, an HTTP status of 400 or more, a
// refused address or redirect, the page's process ending) gives way to the view's error page
// ("此景点的内容暂不可用" and the reason, in Chinese), a log line and a "webview.failed" event
// (view, url, reason, cause). The allowed forward navigations are reported to the component
// (WebView::PageNavigate), so its history is the page's and the back key walks the real
// history. Page events (navigations, messages, failures) are queued and delivered between
// frames (DeliverPending), never inside a WebKit callback, so a handler that closes the view
// does not pull it from under WebKit. With the wide viewport on, a page is zoomed as its own
// viewport declaration asks (PageViewport.h). A page that marks its first paint (the panorama
// pages' performance mark "panorama-drawn") gets a "webview.drawn" event with the
// milliseconds from the app's load to that paint.
//
// Made and provided to the engine by the desktop shell; Detach (the shell closing) removes
// every native view, after which the backend only keeps the list of components.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Ref.h"
#include "platform/device/WebView.h"
#include "platform/window/ScreenMapping.h"

namespace engine {

class Engine;

class GtkWebViewBackend : public HeadlessWebViewBackend {
 public:
  // `warmPage`: an allowed page loaded at once in the hidden view whose page process every
  // view shares (empty: a blank page).
  GtkWebViewBackend(Engine& engine, GtkOverlay* overlay, std::function<ScreenMapping()> mapping,
                    std::vector<std::string> allowedPages, const std::string& warmPage = {});
  ~GtkWebViewBackend() override;
  // Makes WebKit's context and a hidden view whose page process starts at once, for the next
  // backend made to take (the toolkit started; main thread). Once: later calls do nothing
  // until a backend has taken them.
  static void StartPageProcess();

  void Created(WebView& view) override;
  void Place(WebView& view) override;
  void SetWideViewport(WebView& view) override;
  void Load(WebView& view) override;
  void Show(WebView& view) override;
  void Hide(WebView& view) override;
  void Stop(WebView& view) override;
  void GoBack(WebView& view) override;
  void Destroyed(WebView& view) override;

  // Hands the page events of the last moments to their components (main thread, between frames).
  void DeliverPending();
  // Places the native views again (the window changed size).
  void Relayout();
  // Removes every native view; later components get none.
  void Detach();

  // Whether an address may be shown (PagePolicy.h).
  bool Allowed(const std::string& url) const;
  // The content security policy every view's pages are held to.
  const std::string& ContentPolicy() const { return contentPolicy_; }
  // The native view of a component, or nullptr (tests).
  WebKitWebView* NativeOf(const WebView& view) const;

 private:
  struct Native;
  // Why a page cannot be shown: what the trace and the log say, and what the error page says.
  struct Failure {
    std::string cause;   // "unreachable", "http", "refused", "crashed", "load"
    std::string reason;  // for the log and the trace
    std::string shown;   // for the user, in Chinese
  };
  Native* Find(const WebView& view) const;
  Native* Find(const WebKitWebView* widget) const;
  void Refuse(Native& n, const std::string& url, const char* how, const std::string& detail = {});
  // Puts the error page in the view in place of `url` and reports the failure.
  void Fail(Native& n, const std::string& url, const Failure& why);
  void ApplyZoom(Native& n);
  void FadeIn(Native& n, float seconds);
  void StopPolls(Native& n);
  static gboolean OnPaintPoll(gpointer native);
  static void OnPaintMark(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean OnFadeTick(GtkWidget* widget, GdkFrameClock* clock, gpointer native);
  static gboolean OnProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer native);
  static void OnPageNote(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer native);

  static gboolean OnChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* widget, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void OnLoadChanged(WebKitWebView* widget, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer);
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);

  Engine& engine_;
  GtkOverlay* overlay_;
  std::function<ScreenMapping()> mapping_;
  std::vector<std::string> allowedPages_;
  std::string contentPolicy_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* warm_ = nullptr;
  std::vector<std::unique_ptr<Native>> natives_;
  // Pages whose load ended the page process (WebKit ends it when a page's server redirects it
  // to a local file): loaded again, they would end it again.
  std::set<std::string> endedProcess_;
  struct Pending {
    Ref<WebView> view;
    std::string url;
    // Set for a failure: delivered as a "webview.failed" event.
    bool failed = false;
    Failure why;
  };
  std::vector<Pending> pending_;
  bool detached_ = false;
};

}  // namespace engine
