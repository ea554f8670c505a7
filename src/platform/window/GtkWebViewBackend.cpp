/*
 * Gives the engine's web views real WebKitGTK widgets in the shell's overlay and keeps the two in
 * step. The app's changes come in through Created, Changed and Destroyed and are applied to the
 * widget at once. What a page does comes back through WebKit signals: navigations are checked
 * against the allowed pages, and committed addresses and message addresses are queued in pending_
 * until the shell calls DeliverPending at the start of a step. Detach has to run while the overlay
 * still exists; after it no new widgets are made.
 */
#include "platform/window/detail/GtkWebViewBackend.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/scene/Engine.h"
#include "platform/window/PagePolicy.h"

namespace engine {

namespace {
// The layout width of a page when the wide viewport is on and the page is narrower.
constexpr double kWideViewportWidth = 980;

// WebKit's context and its warm view, started ahead of the next backend.
WebKitWebContext* g_startedContext = nullptr;
WebKitWebView* g_startedView = nullptr;
}  // namespace

// A second call does nothing while the first context still waits in the globals. The constructor
// takes both objects and clears the globals, so a later backend starts a context of its own.
void GtkWebViewBackend::StartPageProcess() {
  if (g_startedContext) return;
  g_startedContext = webkit_web_context_new();
  // A hidden view that lives as long as the backend, with a page process started at once: every
  // view the app opens is related to it and shares that process, so opening one does not wait
  // for a new process to start.
  g_startedView = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(g_startedContext));
  // The view sits in no container that would own it, so its floating reference is taken here;
  // Detach gives it back.
  g_object_ref_sink(g_startedView);
  webkit_web_view_load_html(g_startedView, "<!doctype html><title></title>", "about:blank");
}

// What one web view has on the GTK side. Its address is the data of the widget's signals, timer
// and tick callback, so those must be removed before it is freed.
struct GtkWebViewBackend::Native {
  GtkWebViewBackend* owner = nullptr;
  // Tested before use, as the component can be gone while its widget still sends signals.
  Ref<WebView> view;
  // The component's address, used for comparison alone, so that Destroyed finds the entry without
  // going through the reference.
  const WebView* key = nullptr;
  WebKitWebView* widget = nullptr;
  // Set by the last navigation decision: report the committed page to the component.
  bool reportCommit = false;
  // The load under way failed (a message address taken by the app fails by design).
  bool failed = false;
  // When the app asked for the page (wall clock, microseconds), and the poll for its first
  // paint of the panorama.
  gint64 loadAsked = 0;
  // Source id of the running poll, 0 when there is none; code that ends the poll resets it so that
  // the id is not removed twice.
  guint paintPoll = 0;
  int paintTries = 0;
  // The fade-in: a tick callback on the widget's frame clock.
  guint fadeTick = 0;
  gint64 fadeStart = 0;
  double fadeSeconds = 0;
};

// Takes over the started context and warm view, or starts them now. The message scheme is
// registered on the context, so it works in every view made from it, and it is in place before the
// warm page loads.
GtkWebViewBackend::GtkWebViewBackend(Engine& engine, GtkOverlay* overlay, std::function<ScreenMapping()> mapping,
                                     std::vector<std::string> allowedPages, const std::string& warmPage)
    : engine_(engine), overlay_(overlay), mapping_(std::move(mapping)), allowedPages_(std::move(allowedPages)) {
  StartPageProcess();
  context_ = g_startedContext;
  warm_ = g_startedView;
  g_startedContext = nullptr;
  g_startedView = nullptr;
  webkit_web_context_register_uri_scheme(context_, WebView::kScheme, &GtkWebViewBackend::OnSchemeRequest, this,
                                         nullptr);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&GtkWebViewBackend::OnChildPosition), this);
  if (!warmPage.empty()) {
    // The warm page has to pass the same check as a page the app opens; a refused one leaves the
    // view on its blank page.
    if (Allowed(warmPage)) {
      webkit_web_view_load_uri(warm_, warmPage.c_str());
    } else {
      LogWarning("webview: the page to ready the page process is refused (" + warmPage + ")");
    }
  }
}

// Does nothing more than drop the context when the shell has already detached.
GtkWebViewBackend::~GtkWebViewBackend() {
  Detach();
  if (context_) g_object_unref(context_);
}

// Takes down the widgets while the backend itself may live on in the engine. Timers and signal
// handlers go before their widget, because both hold the Native's address, which natives_.clear()
// frees. Messages still queued are dropped.
void GtkWebViewBackend::Detach() {
  if (detached_) return;
  detached_ = true;
  if (warm_) {
    gtk_widget_destroy(GTK_WIDGET(warm_));
    g_object_unref(warm_);
    warm_ = nullptr;
  }
  for (auto& n : natives_) {
    StopPolls(*n);
    g_signal_handlers_disconnect_by_data(n->widget, n.get());
    gtk_widget_destroy(GTK_WIDGET(n->widget));
  }
  natives_.clear();
  pending_.clear();
  if (overlay_) g_signal_handlers_disconnect_by_data(overlay_, this);
  overlay_ = nullptr;
}

GtkWebViewBackend::Native* GtkWebViewBackend::Find(const WebView& view) const {
  for (const auto& n : natives_) {
    if (n->key == &view) return n.get();
  }
  return nullptr;
}

GtkWebViewBackend::Native* GtkWebViewBackend::Find(const WebKitWebView* widget) const {
  for (const auto& n : natives_) {
    if (n->widget == widget) return n.get();
  }
  return nullptr;
}

WebKitWebView* GtkWebViewBackend::NativeOf(const WebView& view) const {
  Native* n = Find(view);
  return n ? n->widget : nullptr;
}

bool GtkWebViewBackend::Allowed(const std::string& url) const { return PageAllowed(url, allowedPages_); }

// Logs the refusal with the list of allowed folders; the trace event needs the view's path and is
// left out when the component is gone.
void GtkWebViewBackend::Refuse(Native& n, const std::string& url, const char* how) {
  std::string allowed;
  for (const auto& p : allowedPages_) allowed += (allowed.empty() ? "" : ", ") + p;
  LogWarning("webview: refused " + url + " (" + how + "; only http(s) pages under " +
             (allowed.empty() ? std::string("no folder") : allowed) + ")");
  if (WebView* v = n.view.Get()) {
    engine_.GetTrace().Emit("webview.refused",
                            {TraceField("view", v->Object().Path()), TraceField("url", url), TraceField("how", how)});
  }
}

// The widget is added to the overlay hidden and stays so until Changed gets "show". After Detach
// only the base class's part runs.
void GtkWebViewBackend::Created(WebView& view) {
  HeadlessWebViewBackend::Created(view);
  if (detached_ || !overlay_) return;
  auto n = std::make_unique<Native>();
  n->owner = this;
  n->view = Ref<WebView>(&view);
  n->key = &view;
  // A related view shares the warm view's web process; without a warm view just the context is
  // shared.
  n->widget = WEBKIT_WEB_VIEW(warm_ ? webkit_web_view_new_with_related_view(warm_)
                                    : webkit_web_view_new_with_context(context_));
  WebKitSettings* settings = webkit_web_view_get_settings(n->widget);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The handlers get the heap address of the Native, which stays the same when the owning pointer
  // moves into natives_ below.
  g_signal_connect(n->widget, "decide-policy", G_CALLBACK(&GtkWebViewBackend::OnDecidePolicy), n.get());
  g_signal_connect(n->widget, "load-changed", G_CALLBACK(&GtkWebViewBackend::OnLoadChanged), n.get());
  g_signal_connect(n->widget, "load-failed", G_CALLBACK(&GtkWebViewBackend::OnLoadFailed), n.get());
  g_signal_connect(n->widget, "web-process-terminated", G_CALLBACK(&GtkWebViewBackend::OnProcessGone), n.get());
  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(n->widget));
  gtk_widget_hide(GTK_WIDGET(n->widget));
  natives_.push_back(std::move(n));
}

// Polls and handlers are removed first, since stopping the load or destroying the widget could
// otherwise call back into an entry that is about to be erased.
void GtkWebViewBackend::Destroyed(WebView& view) {
  HeadlessWebViewBackend::Destroyed(view);
  auto it = std::find_if(natives_.begin(), natives_.end(), [&](const auto& n) { return n->key == &view; });
  if (it == natives_.end()) return;
  Native& n = **it;
  StopPolls(n);
  g_signal_handlers_disconnect_by_data(n.widget, &n);
  webkit_web_view_stop_loading(n.widget);
  gtk_widget_destroy(GTK_WIDGET(n.widget));
  natives_.erase(it);
}

// Shrinks a wide-viewport page so that 980 layout pixels fit the view's width in the window: a
// view 490 wide gets zoom 490 / 980 = 0.5. Views at least that wide, views of no width and views
// without a wide viewport keep zoom 1.
void GtkWebViewBackend::ApplyZoom(Native& n) {
  const WebView* v = n.view.Get();
  if (!v) return;
  double zoom = 1;
  if (v->WideViewport()) {
    const WindowRect r = mapping_().ToWindow(v->Frame());
    if (r.width > 0 && r.width < kWideViewportWidth) zoom = r.width / kWideViewportWidth;
  }
  webkit_web_view_set_zoom_level(n.widget, zoom);
}

// Applies one named change of the component to its widget. Views without a widget, such as those
// made after Detach, are skipped, and an unknown name does nothing.
void GtkWebViewBackend::Changed(WebView& view, const char* what) {
  Native* n = Find(view);
  if (!n) return;
  const std::string w = what;
  if (w == "frame") {
    ApplyZoom(*n);
    // A new layout makes the overlay ask OnChildPosition again, which is where the frame is really
    // applied.
    gtk_widget_queue_resize(GTK_WIDGET(n->widget));
  } else if (w == "viewport") {
    ApplyZoom(*n);
  } else if (w == "load") {
    if (!Allowed(view.Url())) {
      Refuse(*n, view.Url(), "load");
      // A refused load returns before the widget is touched, so the page it was showing stays.
      return;
    }
    n->reportCommit = false;
    // Wall clock rather than monotonic time, because OnPaintMark compares it with the page's
    // performance.timeOrigin, which counts from the same epoch.
    n->loadAsked = g_get_real_time();
    webkit_web_view_load_uri(n->widget, view.Url().c_str());
  } else if (w == "show") {
    gtk_widget_show(GTK_WIDGET(n->widget));
    FadeIn(*n, view.ShowFade() ? view.ShowDuration() : 0);
  } else if (w == "hide") {
    // Ends a fade under way and restores full opacity, so the next show does not start half
    // transparent.
    FadeIn(*n, 0);
    gtk_widget_hide(GTK_WIDGET(n->widget));
  } else if (w == "stop") {
    webkit_web_view_stop_loading(n->widget);
  } else if (w == "back") {
    if (webkit_web_view_can_go_back(n->widget)) webkit_web_view_go_back(n->widget);
  }
  // "navigate" came from the page itself: nothing to do.
}

// The panorama pages mark their first paint ("panorama-drawn", a performance mark from the
// navigation's start); the time from the app's load to it is what a user waits after a tap.
constexpr const char* kPaintMarkScript =
    "(function(){var m=performance.getEntriesByName('panorama-drawn')[0];"
    "return m?performance.timeOrigin+m.startTime:0;})()";

// Runs every 50 ms and gives up after 200 questions, about 10 seconds, for pages that do not set
// the mark.
gboolean GtkWebViewBackend::OnPaintPoll(gpointer data) {
  auto* n = static_cast<Native*>(data);
  if (++n->paintTries > 200) {
    // Cleared because returning G_SOURCE_REMOVE ends the source; a later g_source_remove would be
    // given a dead id.
    n->paintPoll = 0;
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(n->widget, kPaintMarkScript, -1, nullptr, nullptr, nullptr,
                                      &GtkWebViewBackend::OnPaintMark, n->owner);
  return G_SOURCE_CONTINUE;
}

// The answer arrives asynchronously, when the view may be gone, so the callback gets the backend
// as its data and looks the entry up by widget.
void GtkWebViewBackend::OnPaintMark(GObject* source, GAsyncResult* result, gpointer self) {
  auto* b = static_cast<GtkWebViewBackend*>(self);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  if (!value) return;
  const double at = jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
  g_object_unref(value);
  Native* n = b->Find(WEBKIT_WEB_VIEW(source));
  // Several questions can be in flight at once. The first answer with a mark clears paintPoll, and
  // later ones stop here, so one poll yields at most one event.
  if (!n || at <= 0 || !n->paintPoll || !n->view) return;
  g_source_remove(n->paintPoll);
  n->paintPoll = 0;
  // The mark is in milliseconds and loadAsked in microseconds, hence the division by 1000.
  const double ms = at - static_cast<double>(n->loadAsked) / 1000.0;
  b->engine_.GetTrace().Emit("webview.drawn", {TraceField("view", n->view->Object().Path()),
                                               TraceField("url", n->view->Url()), TraceField::Number("ms", ms)});
}

// Must run before a widget is destroyed: it removes the tick callback and the timer, both of which
// hold the Native's address.
void GtkWebViewBackend::StopPolls(Native& n) {
  FadeIn(n, 0);
  if (n.paintPoll) g_source_remove(n.paintPoll);
  n.paintPoll = 0;
}

// A running fade is replaced, not stacked. Zero or negative seconds mean no fade, and show the
// widget at full opacity at once, which is also how callers cancel one.
void GtkWebViewBackend::FadeIn(Native& n, float seconds) {
  if (n.fadeTick) gtk_widget_remove_tick_callback(GTK_WIDGET(n.widget), n.fadeTick);
  n.fadeTick = 0;
  if (seconds <= 0) {
    gtk_widget_set_opacity(GTK_WIDGET(n.widget), 1);
    return;
  }
  n.fadeStart = g_get_monotonic_time();
  n.fadeSeconds = seconds;
  gtk_widget_set_opacity(GTK_WIDGET(n.widget), 0);
  n.fadeTick = gtk_widget_add_tick_callback(GTK_WIDGET(n.widget), &GtkWebViewBackend::OnFadeTick, &n, nullptr);
}

gboolean GtkWebViewBackend::OnFadeTick(GtkWidget* widget, GdkFrameClock*, gpointer data) {
  auto* n = static_cast<Native*>(data);
  // The share of the fade that has passed: 150000 microseconds into a fade of 0.3 seconds gives
  // 0.15 / 0.3 = 0.5. A late tick can go above 1, so the opacity is clamped.
  const double t = static_cast<double>(g_get_monotonic_time() - n->fadeStart) / 1e6 / n->fadeSeconds;
  gtk_widget_set_opacity(widget, std::clamp(t, 0.0, 1.0));
  if (t < 1) return G_SOURCE_CONTINUE;
  // The returned value removes the callback, so the id is forgotten here before FadeIn could
  // remove it again.
  n->fadeTick = 0;
  return G_SOURCE_REMOVE;
}

gboolean GtkWebViewBackend::OnProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* n = static_cast<Native*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  LogError(std::string("webview: the page's process ") + why + "; the panorama cannot be shown here (" +
           (n->view ? n->view->Url() : std::string()) +
           "); `guide run SCENARIO.json --video FILE.mp4` records a run "
           "without a browser");
  if (n->view) {
    n->owner->engine_.GetTrace().Emit("webview.processGone",
                                      {TraceField("view", n->view->Object().Path()), TraceField("why", why)});
  }
  return FALSE;
}

// For a change of window size: the frames in app pixels are the same, but they map to other window
// pixels, and so to another zoom.
void GtkWebViewBackend::Relayout() {
  for (auto& n : natives_) {
    ApplyZoom(*n);
    gtk_widget_queue_resize(GTK_WIDGET(n->widget));
  }
}

// GTK asks this for an overlay child on layout. FALSE leaves the child to GTK's own placement,
// used when the component is gone.
gboolean GtkWebViewBackend::OnChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer self) {
  auto* b = static_cast<GtkWebViewBackend*>(self);
  Native* n = b->Find(WEBKIT_WEB_VIEW(child));
  if (!n || !n->view) return FALSE;
  const WindowRect r = b->mapping_().ToWindow(n->view->Frame());
  out->x = r.x;
  out->y = r.y;
  // GTK needs a positive size, so an empty frame becomes one pixel.
  out->width = std::max(1, r.width);
  out->height = std::max(1, r.height);
  return TRUE;
}

gboolean GtkWebViewBackend::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* n = static_cast<Native*>(data);
  // A response decision is not a navigation decision, so the cast below would not fit it; FALSE
  // leaves it to WebKit.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Refused whatever the address, even one that would be allowed in the view itself.
    n->owner->Refuse(*n, url, "new window");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Our own scheme goes on to the scheme handler, the one way a page's message reaches the app.
  if (url.rfind(std::string(WebView::kScheme) + ":", 0) == 0) return FALSE;
  if (url == "about:blank") return FALSE;
  if (!n->owner->Allowed(url)) {
    n->owner->Refuse(*n, url, "navigation");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const WebKitNavigationType how = webkit_navigation_action_get_navigation_type(action);
  // Going back or forward, reloading and resubmitting a form do not count as a new navigation. The
  // flag is kept until the commit, because the address is final only then.
  n->reportCommit = how != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && how != WEBKIT_NAVIGATION_TYPE_RELOAD &&
                    how != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  return FALSE;
}

void GtkWebViewBackend::OnLoadChanged(WebKitWebView* widget, WebKitLoadEvent event, gpointer data) {
  auto* n = static_cast<Native*>(data);
  // Clears the failure of the load before, since WebKit reports a failed load as finished too and
  // the flag is what tells the two apart.
  if (event == WEBKIT_LOAD_STARTED) n->failed = false;
  if (event == WEBKIT_LOAD_FINISHED && n->view && !n->failed) {
    const char* uri = webkit_web_view_get_uri(widget);
    n->owner->engine_.GetTrace().Emit(
        "webview.loaded", {TraceField("view", n->view->Object().Path()), TraceField("url", uri ? uri : "")});
    if (!n->paintPoll && n->loadAsked) {
      n->paintTries = 0;
      n->paintPoll = g_timeout_add(50, &GtkWebViewBackend::OnPaintPoll, n);
    }
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* raw = webkit_web_view_get_uri(widget);
  const std::string url = raw ? raw : "";
  // A load started by the app also passes OnDecidePolicy and sets the flag, so the comparison with
  // the component's own address keeps it from being reported back.
  const bool report = n->reportCommit && n->view && url != n->view->Url();
  n->reportCommit = false;
  if (report) n->owner->pending_.push_back({n->view, url});
}

gboolean GtkWebViewBackend::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
  static_cast<Native*>(data)->failed = true;
  // A message address "fails" to load once the handler has taken it; the page stays as it was.
  return uri && std::string(uri).rfind(std::string(WebView::kScheme) + ":", 0) == 0;
}

// Queues the message address for the view that asked. A request from a view without an entry, such
// as the warm one, is not queued but still finished, as WebKit waits for an end to each request.
// Ending it with an error leaves the page in place.
void GtkWebViewBackend::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  auto* b = static_cast<GtkWebViewBackend*>(self);
  const char* raw = webkit_uri_scheme_request_get_uri(request);
  const std::string url = raw ? raw : "";
  if (Native* n = b->Find(webkit_uri_scheme_request_get_web_view(request))) b->pending_.push_back({n->view, url});
  GError* error = g_error_new_literal(g_quark_from_static_string("guideview"), 0, "taken by the app");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The queue is swapped out first, so a message that arrives while PageNavigate runs waits for the
// next call and cannot disturb the loop. Messages of components that are gone by now are dropped.
void GtkWebViewBackend::DeliverPending() {
  std::vector<Pending> now;
  now.swap(pending_);
  for (Pending& p : now) {
    if (WebView* v = p.view.Get()) v->PageNavigate(p.url);
  }
}

}  // namespace engine
