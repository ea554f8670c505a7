/*
 * Keeps the state of an in-app web view (address, history, frame, visibility) and mirrors it to a
 * backend, the trace and the input system. Load, Show, Hide, Stop and the frame and viewport
 * setters change the view's fields first, then emit the event, then call the backend, which is
 * handed only the view and so must find the new state there. Page navigation comes the other way:
 * PageNavigate either hands a message to the handler or extends the history that PressBackKey
 * walks back.
 */
#include "platform/device/WebView.h"

#include <algorithm>
#include <memory>

#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "platform/ui/LayoutRect.h"

namespace engine {

// Splits what follows the prefix at the first '?'. A rest of "close/?a=1&b" gives path "close", a
// = "1" and b = "". Text is kept as written, without unescaping, and a repeated key keeps its last
// value. A url without the prefix leaves out untouched.
bool WebViewMessage::Parse(const std::string& url, WebViewMessage& out) {
  const std::string prefix = std::string(WebView::kScheme) + "://";
  if (url.compare(0, prefix.size(), prefix) != 0) return false;
  out = {};
  out.rawMessage = url;
  out.scheme = WebView::kScheme;
  std::string rest = url.substr(prefix.size());
  const size_t q = rest.find('?');
  out.path = rest.substr(0, q);
  while (!out.path.empty() && out.path.back() == '/') out.path.pop_back();
  if (q != std::string::npos) {
    std::string query = rest.substr(q + 1);
    size_t start = 0;
    // The bound includes size() because a trailing '&' puts start there; substr then yields an
    // empty pair, which is skipped, and the loop breaks.
    while (start <= query.size()) {
      const size_t amp = query.find('&', start);
      const std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      if (!pair.empty()) {
        const size_t eq = pair.find('=');
        // Without '=', eq is npos and the whole pair becomes the key. Only the first '=' splits,
        // so "a=b=c" gives a the value "b=c".
        out.args[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
      }
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  return true;
}

// mostAtOnce_ is a high-water mark: Destroyed shrinks the list but never lowers it.
void HeadlessWebViewBackend::Created(WebView& view) {
  views_.push_back(&view);
  mostAtOnce_ = std::max(mostAtOnce_, views_.size());
}

void HeadlessWebViewBackend::Destroyed(WebView& view) { std::erase(views_, &view); }

WebViewBackend* WebView::Backend() const { return GetEngine().Require<WebViewBackend>("WebViewBackend", "WebView"); }

void WebView::Note(const char* kind, std::initializer_list<TraceField> fields) {
  std::vector<TraceField> all{TraceField(keys::kView, Object().Path())};
  all.insert(all.end(), fields);
  GetEngine().GetTrace().Emit(kind, std::move(all));
}

void WebView::OnCreate() {
  if (WebViewBackend* b = Backend()) b->Created(*this);
  GetEngine().GetTrace().Emit(kinds::kWebViewCreate, {TraceField(keys::kView, Object().Path())});
}

// Brings the input overlay in line with visible_ and frame_, so it must run after either changes.
// An overlay_ of 0 means none is registered; a hidden view or one with an empty frame gives its
// overlay up, and otherwise the existing one is moved rather than added twice.
void WebView::UpdateOverlay() {
  Input* input = GetEngine().Get<Input>();
  if (!input) return;
  const bool claims = IsAlive() && visible_ && frame_.width > 0 && frame_.height > 0;
  const Vector2 min{frame_.x, frame_.y}, max{frame_.x + frame_.width, frame_.y + frame_.height};
  if (!claims) {
    if (overlay_) input->RemoveOverlay(overlay_);
    overlay_ = 0;
  } else if (overlay_) {
    input->MoveOverlay(overlay_, min, max);
  } else {
    // The callback holds a Ref instead of this, so a touch delivered after the view is gone finds
    // null and does nothing.
    Ref<WebView> self(this);
    overlay_ = input->AddOverlay(min, max, [self](Vector2 at) {
      if (WebView* v = self.Get()) {
        v->GetEngine().GetTrace().Emit(kinds::kWebViewTouch,
                                       {TraceField(keys::kView, v->Object().Path()), TraceField::Number("x", at.x),
                                        TraceField::Number("y", at.y)});
      }
    });
  }
}

void WebView::OnDestroy() {
  if (Input* input = GetEngine().Get<Input>(); input && overlay_) input->RemoveOverlay(overlay_);
  overlay_ = 0;
  GetEngine().GetTrace().Emit(kinds::kWebViewDestroy,
                              {TraceField(keys::kView, Object().Path()), TraceField(keys::kUrl, url_)});
  if (WebViewBackend* b = Backend()) b->Destroyed(*this);
}

// A fixed rectangle ends any following of a LayoutRect, so AfterUpdate will not move the view
// afterwards.
void WebView::SetReferenceRect(const Rect& screen) {
  reference_.Reset();
  frame_ = screen;
  UpdateOverlay();
  Note(kinds::kWebViewFrame, {TraceField::Number("x", screen.x), TraceField::Number("y", screen.y),
                              TraceField::Number("width", screen.width), TraceField::Number("height", screen.height)});
  if (WebViewBackend* b = Backend()) b->Place(*this);
}

// The reference is stored after the call because the other overload resets it. The recorded screen
// size is what AfterUpdate compares with.
void WebView::SetReferenceRect(const LayoutRect& rect) {
  SetReferenceRect(rect.ScreenRect());
  reference_ = Ref<const LayoutRect>(&rect);
  referenceScreenW_ = GetEngine().ScreenWidth();
  referenceScreenH_ = GetEngine().ScreenHeight();
}

// Places the view again only when the screen size changes, for example from 1920x1080 to
// 1080x1920. The call records the new size, so the next frame does nothing. A rectangle that moves
// on an unchanged screen is not followed.
void WebView::AfterUpdate() {
  const LayoutRect* rect = reference_.Get();
  if (!rect) return;
  const Engine& e = GetEngine();
  if (e.ScreenWidth() != referenceScreenW_ || e.ScreenHeight() != referenceScreenH_) SetReferenceRect(*rect);
}

void WebView::SetBackKeyEnabled(bool enabled) { backKeyEnabled_ = enabled; }

void WebView::SetWideViewport(bool wide) {
  wideViewport_ = wide;
  Note(kinds::kWebViewViewport, {TraceField::Bool("wide", wide)});
  if (WebViewBackend* b = Backend()) b->SetWideViewport(*this);
}

// The two unnamed parameters are ignored. Each call adds a history entry, even for the address
// already shown.
void WebView::Load(const std::string& url, bool, const std::string&) {
  url_ = url;
  history_.push_back(url);
  loading_ = true;
  Note(kinds::kWebViewLoad, {TraceField(keys::kUrl, url)});
  if (WebViewBackend* b = Backend()) b->Load(*this);
}

// slide reaches only the trace, while fade and duration are also kept in the view; Hide keeps none
// of the three.
void WebView::Show(bool fade, bool slide, float duration) {
  visible_ = true;
  showFade_ = fade;
  showDuration_ = duration;
  UpdateOverlay();
  Note(kinds::kWebViewShow,
       {TraceField::Bool("fade", fade), TraceField::Bool("slide", slide), TraceField::Number("duration", duration)});
  if (WebViewBackend* b = Backend()) b->Show(*this);
}

void WebView::Hide(bool fade, bool slide, float duration) {
  visible_ = false;
  UpdateOverlay();
  Note(kinds::kWebViewHide,
       {TraceField::Bool("fade", fade), TraceField::Bool("slide", slide), TraceField::Number("duration", duration)});
  if (WebViewBackend* b = Backend()) b->Hide(*this);
}

void WebView::Stop() {
  loading_ = false;
  Note(kinds::kWebViewStop, {});
  if (WebViewBackend* b = Backend()) b->Stop(*this);
}

// Goes back one page while there is an earlier one: with history A, B it drops B and makes A
// current, adding no entry. With a single entry or none, the key closes the view unless
// shouldClose_ refuses.
void WebView::PressBackKey() {
  if (!IsAlive() || !visible_ || !backKeyEnabled_) return;
  GetEngine().GetTrace().Emit(kinds::kWebViewBackKey, {TraceField(keys::kView, Object().Path())});
  if (history_.size() > 1) {
    history_.pop_back();
    url_ = history_.back();
    Note(kinds::kWebViewBack, {TraceField(keys::kUrl, url_)});
    if (WebViewBackend* b = Backend()) b->GoBack(*this);
    return;
  }
  Ref<WebView> self(this);
  const bool close = shouldClose_ ? shouldClose_(*this) : true;
  // The handler may have destroyed the view already.
  if (close && self) GetEngine().DestroyImmediate(this);
}

// A message address changes neither url_ nor history_, so the back key never returns to one.
void WebView::PageNavigate(const std::string& url) {
  if (!IsAlive()) return;
  WebViewMessage message;
  if (WebViewMessage::Parse(url, message)) {
    GetEngine().GetTrace().Emit(kinds::kWebViewMessage,
                                {TraceField(keys::kView, Object().Path()), TraceField("path", message.path)});
    if (onMessage_) {
      auto handler = onMessage_;  // a copy: the handler may destroy this view
      // message is a local and no member is read after this call, so the handler is free to end
      // the view.
      handler(*this, message);
    }
    return;
  }
  url_ = url;
  history_.push_back(url);
  // The page itself went there: nothing for the backend to do.
  Note(kinds::kWebViewNavigate, {TraceField(keys::kUrl, url)});
}

}  // namespace engine
