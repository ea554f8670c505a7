// The web view backend of the desktop: each WebView component is a real WebKitGTK view, a
// child of the shell's overlay placed at the component's frame.
//
// It follows the component exactly: made hidden when the component is made, placed when its
// frame is set, loading when it loads (only http(s) addresses under the allowed folders; any
// other address, file:// and javascript: among them, is refused with a log line and a
// "webview.refused" trace event), shown, hidden, stopped and removed when the component says.
// The page's own navigations go through the same check; the ones that are allowed and go
// forward are reported to the component (WebView::PageNavigate), so its history is the page's
// and the back key walks the real history. Addresses of the "guideview" scheme reach the
// app only through WebKit's URI scheme handler: they become the component's messages. Page
// events are queued and delivered between frames (DeliverPending), never inside a WebKit
// callback, so a handler that closes the view does not pull it from under WebKit. A page that
// marks its first paint (the panorama pages' performance mark "panorama-drawn") gets a
// "webview.drawn" event with the milliseconds from the app's load to that paint.
//
// Made and provided to the engine by the desktop shell; Detach (the shell closing) removes
// every native view, after which the backend only keeps the list of components.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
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
  void Changed(WebView& view, const char* what) override;
  void Destroyed(WebView& view) override;

  // Hands the page events of the last moments to their components (main thread, between frames).
  void DeliverPending();
  // Places the native views again (the window changed size).
  void Relayout();
  // Removes every native view; later components get none.
  void Detach();

  // Whether an address may be shown (PagePolicy.h).
  bool Allowed(const std::string& url) const;
  // The native view of a component, or nullptr (tests).
  WebKitWebView* NativeOf(const WebView& view) const;

 private:
  struct Native;
  Native* Find(const WebView& view) const;
  Native* Find(const WebKitWebView* widget) const;
  void Refuse(Native& n, const std::string& url, const char* how);
  void ApplyZoom(Native& n);
  void FadeIn(Native& n, float seconds);
  void StopPolls(Native& n);
  static gboolean OnPaintPoll(gpointer native);
  static void OnPaintMark(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean OnFadeTick(GtkWidget* widget, GdkFrameClock* clock, gpointer native);
  static gboolean OnProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer native);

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
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* warm_ = nullptr;
  std::vector<std::unique_ptr<Native>> natives_;
  struct Pending {
    Ref<WebView> view;
    std::string url;
  };
  std::vector<Pending> pending_;
  bool detached_ = false;
};

}  // namespace engine
