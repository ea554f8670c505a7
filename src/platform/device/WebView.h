// The web view overlay: a native browser view drawn over the app, attached to a scene object.
//
// A WebView component is one view. The app frames it by a screen rectangle (taken when it is
// set), loads a URL, shows it, stops loading, and destroys the component to remove the view
// (its Ref then reads as none). The device back key inside the view goes back in the page's
// history; with no history left, the view asks its should-close handler and closes (destroys
// itself) when the answer is true. A page talks to the app by navigating to an address in the
// overlay's own URL scheme, "guideview://" + path [+ "?" + query]: the view reports it to its
// message handler instead of loading it.
//
// The native side is a WebViewBackend service, which the program or the test provides; the
// headless backend records what a user would see (and every operation goes to the trace), and
// tests and scenarios act as the user and the page through PressBackKey() and PageNavigate().
// Without a backend the views do what they do without a native side, after an error that says
// which service is missing. While shown, the view claims its
// frame from Input as an overlay: touches and clicks that begin inside it belong to the page
// ("webview.touch") and never reach the app behind it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/Ref.h"
#include "platform/base/Trace.h"
#include "platform/scene/Component.h"
#include "platform/scene/Service.h"
#include "platform/ui/Gui.h"

namespace engine {

class LayoutRect;
class WebView;

struct WebViewMessage {
  std::string rawMessage;  // the whole address
  std::string scheme;      // "guideview"
  std::string path;        // "close"
  std::map<std::string, std::string> args;

  // Parses an address of the overlay's scheme; false for any other address.
  static bool Parse(const std::string& url, WebViewMessage& out);
};

// The native side of the web views: one operation per thing a view does, each called right
// after the view has changed (and traced it), so the backend reads the view's new state.
class WebViewBackend : public Service {
 public:
  virtual void Created(WebView& view) = 0;
  // The view's frame was set (WebView::Frame()).
  virtual void Place(WebView& view) = 0;
  // The wide viewport was switched (WebView::WideViewport()).
  virtual void SetWideViewport(WebView& view) = 0;
  // A load of WebView::Url() was asked for.
  virtual void Load(WebView& view) = 0;
  // Shown as the view's ShowFade() and ShowDuration() ask.
  virtual void Show(WebView& view) = 0;
  virtual void Hide(WebView& view) = 0;
  virtual void Stop(WebView& view) = 0;
  // The back key went back in the page's history.
  virtual void GoBack(WebView& view) = 0;
  virtual void Destroyed(WebView& view) = 0;
};

// Keeps the views that exist, for tests, scenarios and the program's timeline.
class HeadlessWebViewBackend : public WebViewBackend {
 public:
  void Created(WebView& view) override;
  void Place(WebView&) override {}
  void SetWideViewport(WebView&) override {}
  void Load(WebView&) override {}
  void Show(WebView&) override {}
  void Hide(WebView&) override {}
  void Stop(WebView&) override {}
  void GoBack(WebView&) override {}
  void Destroyed(WebView& view) override;
  const std::vector<WebView*>& Views() const { return views_; }
  size_t MostAtOnce() const { return mostAtOnce_; }

 private:
  std::vector<WebView*> views_;
  size_t mostAtOnce_ = 0;
};

class WebView : public Component {
 public:
  static constexpr const char* kScheme = "guideview";

  using ShouldCloseHandler = std::function<bool(WebView&)>;
  using MessageHandler = std::function<void(WebView&, const WebViewMessage&)>;

  // The view's frame: a screen rectangle in pixels, origin at the bottom left.
  void SetReferenceRect(const Rect& screen);
  // The screen area of a layout rectangle, taken now (later changes of the rectangle do not
  // move the view). When the screen changes size, the view takes the rectangle's area again
  // once the frame's UI has been laid out for the new size (after every Update), as a phone
  // frames its view anew when the screen turns.
  void SetReferenceRect(const LayoutRect& rect);
  void SetBackKeyEnabled(bool enabled);
  void SetWideViewport(bool wide);
  void SetShouldCloseHandler(ShouldCloseHandler handler) { shouldClose_ = std::move(handler); }
  void SetMessageHandler(MessageHandler handler) { onMessage_ = std::move(handler); }
  void Load(const std::string& url, bool skipEncoding = false, const std::string& readAccessUrl = "");
  void Show(bool fade, bool slide, float duration);
  void Hide(bool fade, bool slide, float duration);
  void Stop();

  const std::string& Url() const { return url_; }
  bool Visible() const { return visible_; }
  bool Loading() const { return loading_; }
  const Rect& Frame() const { return frame_; }
  bool WideViewport() const { return wideViewport_; }
  bool BackKeyEnabled() const { return backKeyEnabled_; }
  const std::vector<std::string>& History() const { return history_; }
  // How the last Show asked to appear (a native view fades in over this many seconds).
  bool ShowFade() const { return showFade_; }
  float ShowDuration() const { return showDuration_; }

  // ---- the user and the page ----
  // The device back key pressed while the view is shown.
  void PressBackKey();
  // The page navigates to `url`: an address of our scheme becomes a message, any other loads.
  void PageNavigate(const std::string& url);

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void AfterUpdate() override;

 private:
  // The engine's backend; nullptr (after an error that says so) when none was provided.
  WebViewBackend* Backend() const;
  // Traces what the view did (`kind`, with the view's path first).
  void Note(const char* kind, std::initializer_list<TraceField> fields);
  // Claims the frame from Input while shown, gives it back while hidden or gone.
  void UpdateOverlay();

  ShouldCloseHandler shouldClose_;
  MessageHandler onMessage_;
  std::string url_;
  std::vector<std::string> history_;
  Rect frame_;
  // The rectangle the frame was taken from, and the screen size it was taken at.
  Ref<const LayoutRect> reference_;
  int referenceScreenW_ = 0;
  int referenceScreenH_ = 0;
  bool visible_ = false;
  bool loading_ = false;
  bool wideViewport_ = false;
  bool backKeyEnabled_ = false;
  bool showFade_ = false;
  float showDuration_ = 0;
  uint64_t overlay_ = 0;  // Input's overlay id while shown, 0 otherwise
};

}  // namespace engine
