#include "platform/window/detail/GtkWebViewBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/base/Log.h"
#include "platform/scene/Engine.h"
#include "platform/window/PagePolicy.h"
#include "platform/window/PageViewport.h"

namespace engine {

namespace {

// WebKit's context and its warm view, started ahead of the next backend.
WebKitWebContext* g_startedContext = nullptr;
WebKitWebView* g_startedView = nullptr;

// The script world of the view's own script, apart from the page's scripts, and the channel on
// which it tells the view about the page.
constexpr const char* kWorld = "guide-view";
constexpr const char* kChannel = "guideView";

// Run in every page's top frame before the page's own scripts, in the view's script world
// (which the page cannot reach): tells the view the page's viewport declaration once the
// document is parsed, and every load the content security policy refuses it.
constexpr const char* kPageNotes = R"js(
(function () {
  var post = function (note) { window.webkit.messageHandlers.guideView.postMessage(note); };
  document.addEventListener('securitypolicyviolation', function (e) {
    post('refused\n' + e.effectiveDirective + '\n' + e.blockedURI);
  });
  var told = false;
  var tell = function () {
    if (told) return;
    told = true;
    var m = document.querySelector('meta[name="viewport"]');
    post(m ? 'viewport\n' + (m.getAttribute('content') || '') : 'viewport');
  };
  if (document.readyState !== 'loading') tell(); else document.addEventListener('DOMContentLoaded', tell);
})();
)js";

// The error page: plain, in the page's language, with a way out. Its style sheet is inline,
// allowed by its hash in the content policy.
constexpr const char* kErrorStyle =
    "html,body{margin:0;height:100%;background:#f4f1ea;color:#333;"
    "font-family:\"WenQuanYi Micro Hei\",\"Noto Sans CJK SC\",sans-serif}"
    "main{box-sizing:border-box;height:100%;display:flex;flex-direction:column;justify-content:center;"
    "align-items:center;padding:24px;text-align:center}"
    "h1{margin:0 0 12px;font-size:22px;font-weight:600}"
    "p{margin:0 0 8px;font-size:16px;line-height:1.5}"
    ".where{color:#888;font-size:12px;word-break:break-all}"
    "a{margin-top:16px;padding:8px 22px;border:1px solid #999;border-radius:18px;color:#333;text-decoration:none}";
constexpr const char* kErrorTitle = "此景点的内容暂不可用";

std::string StyleHash(const char* style) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(style), static_cast<gssize>(std::strlen(style)));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* text = g_base64_encode(digest, length);
  std::string hash = std::string("sha256-") + text;
  g_free(text);
  return hash;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ErrorPage(const std::string& url, const std::string& shown) {
  return std::string("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">") +
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + kErrorTitle +
         "</title><style>" + kErrorStyle + "</style></head><body data-state=\"unavailable\"><main><h1>" + kErrorTitle +
         "</h1><p>" + Escape(shown) + "</p><p class=\"where\">" + Escape(url) + "</p><a href=\"" + WebView::kScheme +
         "://close\">关闭</a></main></body></html>";
}

bool IsMessage(const std::string& url) { return url.rfind(std::string(WebView::kScheme) + ":", 0) == 0; }

WebKitWebView* NewView(WebKitWebContext* context, WebKitWebView* related, const std::string& policy,
                       WebKitUserContentManager* content, WebKitSettings* settings) {
  // A view related to another shares its page process; its context is the other's.
  auto* view = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "default-content-security-policy",
                                      policy.c_str(), "user-content-manager", content, "settings", settings, nullptr)
                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "default-content-security-policy",
                                      policy.c_str(), "user-content-manager", content, "settings", settings, nullptr);
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace

void GtkWebViewBackend::StartPageProcess() {
  if (g_startedContext) return;
  g_startedContext = webkit_web_context_new();
  // A hidden view that lives as long as the backend, with a page process started at once: every
  // view the app opens is related to it and shares that process, so opening one does not wait
  // for a new process to start. It shows only the warm page, which is checked when it is
  // loaded; its pages are held to their own origin.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  g_startedView = NewView(g_startedContext, nullptr, PageContentPolicy({"'self'"}), content, settings);
  g_object_unref(content);
  g_object_unref(settings);
  g_object_ref_sink(g_startedView);
  webkit_web_view_load_html(g_startedView, "<!doctype html><title></title>", "about:blank");
}

struct GtkWebViewBackend::Native {
  GtkWebViewBackend* owner = nullptr;
  Ref<WebView> view;
  const WebView* key = nullptr;
  WebKitWebView* widget = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Set by the last navigation decision: report the committed page to the component.
  bool reportCommit = false;
  // The load under way failed (a message address taken by the app fails by design).
  bool failed = false;
  // The page being loaded (the app's load, or the page's navigation that was allowed) until it
  // commits, and why it cannot be shown when that is known before WebKit fails it.
  std::string loading;
  // The last page asked for that way (kept once it commits).
  std::string asked;
  bool failing = false;
  Failure failure;
  // The error page is on its way, or is the page shown.
  bool errorPending = false;
  bool onErrorPage = false;
  // The page shown is one the policy allows.
  bool pageAllowed = false;
  // Message addresses the top frame navigates to, allowed by the decision, awaited by the
  // scheme handler.
  std::vector<std::string> armed;
  // The page's viewport declaration, once its document has been read.
  bool viewportRead = false;
  std::optional<std::string> viewport;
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

GtkWebViewBackend::GtkWebViewBackend(Engine& engine, GtkOverlay* overlay, std::function<ScreenMapping()> mapping,
                                     std::vector<std::string> allowedPages, const std::string& warmPage)
    : engine_(engine), overlay_(overlay), mapping_(std::move(mapping)), allowedPages_(std::move(allowedPages)) {
  std::vector<std::string> origins;
  for (const auto& page : allowedPages_) {
    const std::string origin = PageOrigin(page);
    if (!origin.empty() && std::find(origins.begin(), origins.end(), origin) == origins.end()) {
      origins.push_back(origin);
    }
  }
  contentPolicy_ = PageContentPolicy(origins, {StyleHash(kErrorStyle)});
  StartPageProcess();
  context_ = g_startedContext;
  warm_ = g_startedView;
  g_startedContext = nullptr;
  g_startedView = nullptr;
  webkit_web_context_register_uri_scheme(context_, WebView::kScheme, &GtkWebViewBackend::OnSchemeRequest, this,
                                         nullptr);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&GtkWebViewBackend::OnChildPosition), this);
  if (!warmPage.empty()) {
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
    g_signal_handlers_disconnect_by_data(n->content, n.get());
    gtk_widget_destroy(GTK_WIDGET(n->widget));
    g_object_unref(n->content);
  }
  natives_.clear();
  // It reads the shell's mapping, and the shell is going; no view is left to place.
  mapping_ = nullptr;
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

void GtkWebViewBackend::Refuse(Native& n, const std::string& url, const char* how, const std::string& detail) {
  std::string allowed;
  const bool subresource = std::strcmp(how, "subresource") == 0;
  for (const auto& p : allowedPages_) {
    allowed += (allowed.empty() ? "" : ", ") + (subresource ? PageOrigin(p) : p);
  }
  if (allowed.empty()) allowed = subresource ? "no origin" : "no folder";
  LogWarning("webview: refused " + url + " (" + how +
             (subresource      ? ", " + detail + "; only what " + allowed + " serves)"
              : detail.empty() ? "; only http(s) pages under " + allowed + ")"
                               : ": " + detail + ")"));
  if (WebView* v = n.view.Get()) {
    engine_.GetTrace().Emit(kinds::kWebViewRefused, {TraceField(keys::kView, v->Object().Path()),
                                                     TraceField(keys::kUrl, url), TraceField("how", how)});
  }
}

void GtkWebViewBackend::Fail(Native& n, const std::string& url, const Failure& why) {
  LogError("webview: the page " + url + " cannot be shown: " + why.reason + "; the view shows \"" + kErrorTitle +
           "\" instead");
  n.failing = false;
  n.loading.clear();
  n.errorPending = true;
  n.viewportRead = false;
  const std::string page = ErrorPage(url, why.shown);
  // In place of an allowed page the error page takes its address (its history entry, and the
  // reload of the same page); in place of any other address a blank one.
  if (Allowed(url)) {
    n.reportCommit = true;
    webkit_web_view_load_alternate_html(n.widget, page.c_str(), url.c_str(), nullptr);
  } else {
    n.reportCommit = false;
    webkit_web_view_load_html(n.widget, page.c_str(), "about:blank");
  }
  if (n.view) pending_.push_back({n.view, url, true, why});
}

void GtkWebViewBackend::Created(WebView& view) {
  HeadlessWebViewBackend::Created(view);
  if (detached_ || !overlay_) return;
  auto n = std::make_unique<Native>();
  n->owner = this;
  n->view = Ref<WebView>(&view);
  n->key = &view;
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  n->content = webkit_user_content_manager_new();
  WebKitUserScript* notes =
      webkit_user_script_new_for_world(kPageNotes, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(n->content, notes);
  webkit_user_script_unref(notes);
  webkit_user_content_manager_register_script_message_handler_in_world(n->content, kChannel, kWorld);
  g_signal_connect(n->content, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(&GtkWebViewBackend::OnPageNote), n.get());
  n->widget = NewView(context_, warm_, contentPolicy_, n->content, settings);
  g_object_unref(settings);
  g_signal_connect(n->widget, "decide-policy", G_CALLBACK(&GtkWebViewBackend::OnDecidePolicy), n.get());
  g_signal_connect(n->widget, "load-changed", G_CALLBACK(&GtkWebViewBackend::OnLoadChanged), n.get());
  g_signal_connect(n->widget, "load-failed", G_CALLBACK(&GtkWebViewBackend::OnLoadFailed), n.get());
  g_signal_connect(n->widget, "web-process-terminated", G_CALLBACK(&GtkWebViewBackend::OnProcessGone), n.get());
  gtk_overlay_add_overlay(overlay_, GTK_WIDGET(n->widget));
  gtk_widget_hide(GTK_WIDGET(n->widget));
  natives_.push_back(std::move(n));
}

void GtkWebViewBackend::Destroyed(WebView& view) {
  HeadlessWebViewBackend::Destroyed(view);
  auto it = std::find_if(natives_.begin(), natives_.end(), [&](const auto& n) { return n->key == &view; });
  if (it == natives_.end()) return;
  Native& n = **it;
  StopPolls(n);
  g_signal_handlers_disconnect_by_data(n.widget, &n);
  g_signal_handlers_disconnect_by_data(n.content, &n);
  webkit_web_view_stop_loading(n.widget);
  gtk_widget_destroy(GTK_WIDGET(n.widget));
  g_object_unref(n.content);
  natives_.erase(it);
}

void GtkWebViewBackend::ApplyZoom(Native& n) {
  const WebView* v = n.view.Get();
  if (!v) return;
  const WindowRect r = mapping_().ToWindow(v->Frame());
  // Until the page has been read, it is taken to be laid out for the view's width (as the
  // guide's pages are), so that it is not drawn zoomed out first.
  const double zoom = n.viewportRead ? PageZoom(n.viewport, r.width, v->WideViewport()) : 1.0;
  if (std::abs(webkit_web_view_get_zoom_level(n.widget) - zoom) > 1e-9) webkit_web_view_set_zoom_level(n.widget, zoom);
}

void GtkWebViewBackend::Place(WebView& view) {
  Native* n = Find(view);
  if (!n) return;
  ApplyZoom(*n);
  gtk_widget_queue_resize(GTK_WIDGET(n->widget));
}

void GtkWebViewBackend::SetWideViewport(WebView& view) {
  if (Native* n = Find(view)) ApplyZoom(*n);
}

void GtkWebViewBackend::Load(WebView& view) {
  Native* n = Find(view);
  if (!n) return;
  // An error page still on its way would take the place of this load.
  if (n->errorPending) webkit_web_view_stop_loading(n->widget);
  n->reportCommit = false;
  n->failing = false;
  n->errorPending = false;
  n->loadAsked = g_get_real_time();
  const std::string& url = view.Url();
  if (!Allowed(url)) {
    Refuse(*n, url, "load");
    Fail(*n, url, {"refused", "refused by the page policy", "这个地址不允许打开。"});
    return;
  }
  if (endedProcess_.count(url)) {
    Refuse(*n, url, "load", "its last load ended the page's process");
    Fail(*n, url, {"refused", "its last load ended the page's process", "这个页面无法显示。"});
    return;
  }
  n->loading = n->asked = url;
  webkit_web_view_load_uri(n->widget, url.c_str());
}

void GtkWebViewBackend::Show(WebView& view) {
  Native* n = Find(view);
  if (!n) return;
  gtk_widget_show(GTK_WIDGET(n->widget));
  FadeIn(*n, view.ShowFade() ? view.ShowDuration() : 0);
}

void GtkWebViewBackend::Hide(WebView& view) {
  Native* n = Find(view);
  if (!n) return;
  FadeIn(*n, 0);
  gtk_widget_hide(GTK_WIDGET(n->widget));
}

void GtkWebViewBackend::Stop(WebView& view) {
  if (Native* n = Find(view)) webkit_web_view_stop_loading(n->widget);
}

void GtkWebViewBackend::GoBack(WebView& view) {
  Native* n = Find(view);
  if (n && webkit_web_view_can_go_back(n->widget)) webkit_web_view_go_back(n->widget);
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

void GtkWebViewBackend::OnPaintMark(GObject* source, GAsyncResult* result, gpointer self) {
  auto* b = static_cast<GtkWebViewBackend*>(self);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  if (!value) return;
  const double at = jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
  g_object_unref(value);
  Native* n = b->Find(WEBKIT_WEB_VIEW(source));
  if (!n || at <= 0 || !n->paintPoll || !n->view) return;
  g_source_remove(n->paintPoll);
  n->paintPoll = 0;
  const double ms = at - static_cast<double>(n->loadAsked) / 1000.0;
  b->engine_.GetTrace().Emit(kinds::kWebViewDrawn,
                             {TraceField(keys::kView, n->view->Object().Path()), TraceField(keys::kUrl, n->view->Url()),
                              TraceField::Number("ms", ms)});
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
  GtkWebViewBackend* b = n->owner;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  const std::string url = !n->loading.empty() ? n->loading : n->view ? n->view->Url() : std::string();
  LogError(std::string("webview: the page's process ") + why + " (" + url + ")");
  if (n->view) {
    b->engine_.GetTrace().Emit(kinds::kWebViewProcessGone,
                               {TraceField(keys::kView, n->view->Object().Path()), TraceField("why", why)});
  }
  // A process that ends while a page loads was ended by that page (WebKit ends it when the
  // page's server redirects to a local file): that page is not loaded again.
  if (!n->loading.empty()) b->endedProcess_.insert(n->loading);
  if (!url.empty()) {
    b->Fail(*n, url, {"crashed", std::string("the page's process ") + why, "显示页面的进程意外结束，请返回后再试。"});
  }
  return FALSE;
}

void GtkWebViewBackend::OnPageNote(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* n = static_cast<Native*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  gchar* raw = jsc_value_to_string(value);
  const std::string note = raw ? raw : "";
  g_free(raw);
  const size_t line = note.find('\n');
  const std::string kind = note.substr(0, line);
  const std::string rest = line == std::string::npos ? "" : note.substr(line + 1);
  if (kind == "viewport") {
    n->viewportRead = true;
    n->viewport = line == std::string::npos ? std::nullopt : std::optional<std::string>(rest);
    n->owner->ApplyZoom(*n);
  } else if (kind == "refused") {
    const size_t at = rest.find('\n');
    const std::string directive = rest.substr(0, at);
    const std::string what = at == std::string::npos ? "" : rest.substr(at + 1);
    n->owner->Refuse(*n, what.empty() ? "(inline)" : what, "subresource", directive);
  }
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

gboolean GtkWebViewBackend::OnDecidePolicy(WebKitWebView* widget, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* n = static_cast<Native*>(data);
  GtkWebViewBackend* b = n->owner;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
    const char* raw = webkit_uri_response_get_uri(response);
    const std::string url = raw ? raw : "";
    if (!webkit_response_policy_decision_is_main_frame_main_resource(answer)) {
      // A page inside the page: none may show (the content policy refuses frames too).
      b->Refuse(*n, url, "frame");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    const unsigned status = webkit_uri_response_get_status_code(response);
    // The answer's address is where the redirects, if any, ended.
    if (!url.empty() && !b->Allowed(url) && !n->errorPending) {
      b->Refuse(*n, url, "redirect");
      n->failing = true;
      n->failure = {"refused", "redirected to " + url + ", which is refused", "这个页面转到了不允许打开的地址。"};
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (status >= 400) {
      n->failing = true;
      n->failure = {"http", "HTTP " + std::to_string(status),
                    status == 404 || status == 410
                        ? "导览服务器上没有这个页面（HTTP " + std::to_string(status) + "）。"
                        : "导览服务器没有给出这个页面（HTTP " + std::to_string(status) + "）。"};
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    b->Refuse(*n, url, "new window");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The view's own error page, on its way.
  if (n->errorPending) return FALSE;
  // Our own scheme goes on to the scheme handler, the one way a page's message reaches the app:
  // from an allowed page, or the error page, only.
  if (IsMessage(url)) {
    if (!n->pageAllowed && !n->onErrorPage) {
      const char* shown = webkit_web_view_get_uri(widget);
      b->Refuse(*n, url, "message", std::string("from ") + (shown ? shown : "no page"));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    n->armed.push_back(url);
    return FALSE;
  }
  if (url == "about:blank") return FALSE;
  if (!b->Allowed(url)) {
    if (webkit_navigation_action_is_redirect(action)) {
      // The load under way was redirected there: it ends, and the error page says why.
      b->Refuse(*n, url, "redirect");
      n->failing = true;
      n->failure = {"refused", "redirected to " + url + ", which is refused", "这个页面转到了不允许打开的地址。"};
    } else {
      b->Refuse(*n, url, "navigation");
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (b->endedProcess_.count(url)) {
    b->Refuse(*n, url, "navigation", "its last load ended the page's process");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const WebKitNavigationType how = webkit_navigation_action_get_navigation_type(action);
  n->reportCommit = how != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && how != WEBKIT_NAVIGATION_TYPE_RELOAD &&
                    how != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  n->loading = n->asked = url;
  n->failing = false;
  return FALSE;
}

void GtkWebViewBackend::OnLoadChanged(WebKitWebView* widget, WebKitLoadEvent event, gpointer data) {
  auto* n = static_cast<Native*>(data);
  GtkWebViewBackend* b = n->owner;
  const char* raw = webkit_web_view_get_uri(widget);
  const std::string url = raw ? raw : "";
  if (event == WEBKIT_LOAD_STARTED) n->failed = false;
  if (event == WEBKIT_LOAD_REDIRECTED && !n->errorPending && !b->Allowed(url)) {
    // WebKit follows a redirect before anyone is asked; what it leads to is refused here (a
    // non-http one WebKit refuses itself as well), and the load is stopped before its answer.
    b->Refuse(*n, url, "redirect");
    n->failing = true;
    n->failure = {"refused", "redirected to " + url + ", which is refused", "这个页面转到了不允许打开的地址。"};
    webkit_web_view_stop_loading(widget);
    return;
  }
  if (event == WEBKIT_LOAD_COMMITTED) {
    n->armed.clear();
    n->viewportRead = false;
    n->viewport.reset();
    if (n->errorPending) {
      n->errorPending = false;
      n->onErrorPage = true;
      n->pageAllowed = false;
    } else {
      n->onErrorPage = false;
      n->pageAllowed = b->Allowed(url);
      if (!n->pageAllowed && !n->loading.empty()) {
        // A page WebKit put in place of the one asked for (a blank one for a port it will not
        // use): the asked one cannot be shown.
        const std::string asked = n->loading;
        b->Refuse(*n, asked, "load", "WebKit would not load it");
        b->Fail(*n, asked, {"refused", "WebKit would not load it", "这个地址不允许打开。"});
        return;
      }
    }
    n->loading.clear();
    b->ApplyZoom(*n);
    const bool report = n->reportCommit && n->view && url != n->view->Url();
    n->reportCommit = false;
    if (report) b->pending_.push_back({n->view, url, false, {}});
    return;
  }
  if (event == WEBKIT_LOAD_FINISHED && n->failing && !n->failed && !n->errorPending) {
    // A load that a decision ended, and that WebKit finished without calling it failed.
    const std::string page = !n->loading.empty() ? n->loading : n->asked;
    b->Fail(*n, page, n->failure);
    return;
  }
  if (event == WEBKIT_LOAD_FINISHED && n->view && !n->failed && !n->onErrorPage && !n->errorPending) {
    b->engine_.GetTrace().Emit(kinds::kWebViewLoaded,
                               {TraceField(keys::kView, n->view->Object().Path()), TraceField(keys::kUrl, url)});
    if (!n->paintPoll && n->loadAsked) {
      n->paintTries = 0;
      n->paintPoll = g_timeout_add(50, &GtkWebViewBackend::OnPaintPoll, n);
    }
  }
}

gboolean GtkWebViewBackend::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* n = static_cast<Native*>(data);
  n->failed = true;
  const std::string failed = uri ? uri : "";
  // A message address "fails" to load once the handler has taken it; the page stays as it was.
  if (IsMessage(failed)) return TRUE;
  if (n->errorPending) return TRUE;
  const std::string page = !n->loading.empty() ? n->loading : n->owner->Allowed(failed) ? failed : n->asked;
  Failure why;
  if (n->failing) {
    why = n->failure;
  } else if (error && ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
                       (error->domain == WEBKIT_POLICY_ERROR &&
                        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))) {
    // Stopped (by the app, or by a load in its place): nothing failed.
    if (failed == n->loading) n->loading.clear();
    return FALSE;
  } else if (!failed.empty() && !n->owner->Allowed(failed) && failed != page) {
    // A redirect that WebKit refused itself (to data:, for one), after the page committed.
    n->owner->Refuse(*n, failed, "redirect");
    why = {"refused", "redirected to " + failed + ", which is refused", "这个页面转到了不允许打开的地址。"};
  } else if (error && (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR ||
                       (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT))) {
    why = {"unreachable", std::string("the server cannot be reached (") + error->message + ")",
           "无法连接导览服务器，请稍后再试。"};
  } else {
    why = {"load", error ? error->message : "the load failed", "页面没有载入。"};
  }
  n->owner->Fail(*n, page, why);
  return TRUE;
}

void GtkWebViewBackend::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self) {
  auto* b = static_cast<GtkWebViewBackend*>(self);
  const char* raw = webkit_uri_scheme_request_get_uri(request);
  const std::string url = raw ? raw : "";
  if (Native* n = b->Find(webkit_uri_scheme_request_get_web_view(request))) {
    // Only a navigation of the top frame that the policy let through; a picture, a fetch or a
    // frame's navigation of the same address is no message of the page.
    auto armed = std::find(n->armed.begin(), n->armed.end(), url);
    if (armed != n->armed.end()) {
      n->armed.erase(armed);
      b->pending_.push_back({n->view, url, false, {}});
    } else {
      b->Refuse(*n, url, "message", "not a navigation of the page");
    }
  }
  GError* error = g_error_new_literal(g_quark_from_static_string("guideview"), 0, "taken by the app");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void GtkWebViewBackend::DeliverPending() {
  std::vector<Pending> now;
  now.swap(pending_);
  for (Pending& p : now) {
    WebView* v = p.view.Get();
    if (!v) continue;
    if (p.failed) {
      engine_.GetTrace().Emit(kinds::kWebViewFailed,
                              {TraceField(keys::kView, v->Object().Path()), TraceField(keys::kUrl, p.url),
                               TraceField("reason", p.why.reason), TraceField("cause", p.why.cause)});
    } else {
      v->PageNavigate(p.url);
    }
  }
}

}  // namespace engine
