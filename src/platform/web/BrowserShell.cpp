#include "platform/web/BrowserShell.h"

#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/base/TraceKinds.h"
#include "platform/device/WebView.h"
#include "platform/scene/Engine.h"
#include "platform/window/DesktopInput.h"
#include "platform/window/PagePolicy.h"

// The JavaScript inside EM_ASM blocks is the page's (site/guide-page.js defines guidePage);
// clang-format is kept out of it.
namespace engine {

namespace {

// What the page told, waiting for the next frame.
struct PageEvent {
  enum class Kind : uint8_t { Pointer, Wheel, Back, Resize, Message, Loaded } kind;
  int a = 0;  // Pointer: 0 down, 1 move, 2 up; Back: 0 down, 1 up, 2 both (the browser's back)
  int b = 0;  // Pointer: 0 mouse, 1 touch; Message, Loaded: the view's id
  int c = 0;  // Pointer: the button (1 left, 3 right) or the touch's id
  double x = 0, y = 0, z = 0;
  std::string text;
};

std::mutex g_mutex;
std::deque<PageEvent> g_events;

void Queue(PageEvent e) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.push_back(std::move(e));
}

std::deque<PageEvent> TakeEvents() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::deque<PageEvent> out;
  out.swap(g_events);
  return out;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

}  // namespace engine

// Called by the page on its own thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE void guide_page_pointer(int phase, int touch, int id, double x, double y) {
  engine::PageEvent e{engine::PageEvent::Kind::Pointer};
  e.a = phase;
  e.b = touch;
  e.c = id;
  e.x = x;
  e.y = y;
  engine::Queue(std::move(e));
}

EMSCRIPTEN_KEEPALIVE void guide_page_wheel(double notches, double x, double y, int ctrl) {
  engine::PageEvent e{engine::PageEvent::Kind::Wheel};
  e.a = ctrl;
  e.x = x;
  e.y = y;
  e.z = notches;
  engine::Queue(std::move(e));
}

EMSCRIPTEN_KEEPALIVE void guide_page_back(int phase) {
  engine::PageEvent e{engine::PageEvent::Kind::Back};
  e.a = phase;
  engine::Queue(std::move(e));
}

EMSCRIPTEN_KEEPALIVE void guide_page_resize(double width, double height, double ratio) {
  engine::PageEvent e{engine::PageEvent::Kind::Resize};
  e.x = width;
  e.y = height;
  e.z = ratio;
  engine::Queue(std::move(e));
}

EMSCRIPTEN_KEEPALIVE void guide_page_message(int view, const char* url) {
  engine::PageEvent e{engine::PageEvent::Kind::Message};
  e.b = view;
  e.text = url ? url : "";
  engine::Queue(std::move(e));
}

EMSCRIPTEN_KEEPALIVE void guide_page_loaded(int view, const char* url) {
  engine::PageEvent e{engine::PageEvent::Kind::Loaded};
  e.b = view;
  e.text = url ? url : "";
  engine::Queue(std::move(e));
}

}  // extern "C"

namespace engine {

namespace {

// Copies a text for the page, which frees it once read.
char* ForPage(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The web views as iframes of the page.
class IframeWebViewBackend : public WebViewBackend {
 public:
  IframeWebViewBackend(Engine& engine, const ScreenMapping* mapping, std::vector<std::string> allowed)
      : engine_(engine), mapping_(mapping), allowed_(std::move(allowed)) {}

  void Created(WebView& view) override {
    const int id = nextId_++;
    views_[id] = Ref<WebView>(&view);
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ guidePage.viewCreate($0); }, id);
    // clang-format on
    Place(id, view);
  }

  void Place(WebView& view) override {
    if (const int id = IdOf(view)) Place(id, view);
  }

  // The page lays the iframe out as the frame says; the viewport is the page's own.
  void SetWideViewport(WebView&) override {}

  void Load(WebView& view) override {
    const int id = IdOf(view);
    if (id == 0) return;
    const std::string& url = view.Url();
    if (!PageAllowed(url, allowed_)) {
      engine_.GetTrace().Emit(kinds::kWebViewRefused, {TraceField(keys::kView, view.Object().Path()),
                                                       TraceField(keys::kUrl, url), TraceField("how", "load")});
      engine_.GetTrace().Emit(kinds::kWebViewFailed,
                              {TraceField(keys::kView, view.Object().Path()), TraceField(keys::kUrl, url),
                               TraceField("reason", "refused"), TraceField("cause", "refused by the page policy")});
      // clang-format off
      MAIN_THREAD_ASYNC_EM_ASM({ guidePage.viewLoad($0, "about:blank"); }, id);
      // clang-format on
      return;
    }
    loads_[id] = std::chrono::steady_clock::now();
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ const u = UTF8ToString($1); _free($1); guidePage.viewLoad($0, u); }, id, ForPage(url));
    // clang-format on
  }

  void Show(WebView& view) override {
    const int id = IdOf(view);
    if (id == 0) return;
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ guidePage.viewShow($0, true, $1); }, id, view.ShowFade() ? view.ShowDuration() : 0.0);
    // clang-format on
  }

  void Hide(WebView& view) override {
    const int id = IdOf(view);
    if (id == 0) return;
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ guidePage.viewShow($0, false, 0); }, id);
    // clang-format on
  }

  // An iframe's load cannot be stopped from outside; the next load replaces it.
  void Stop(WebView&) override {}

  void GoBack(WebView& view) override {
    const int id = IdOf(view);
    if (id == 0) return;
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ guidePage.viewBack($0); }, id);
    // clang-format on
  }

  void Destroyed(WebView& view) override {
    const int id = IdOf(view);
    if (id == 0) return;
    views_.erase(id);
    loads_.erase(id);
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ guidePage.viewDestroy($0); }, id);
    // clang-format on
  }

  void Relayout() {
    for (auto& [id, ref] : views_) {
      if (WebView* v = ref.Get()) Place(id, *v);
    }
  }

  // A page's message: only as the navigation of a view that is still there, to our scheme.
  void Message(int id, const std::string& url) {
    WebView* v = Find(id);
    if (!v) return;
    WebViewMessage m;
    if (!WebViewMessage::Parse(url, m)) {
      engine_.GetTrace().Emit(kinds::kWebViewRefused, {TraceField(keys::kView, v->Object().Path()),
                                                       TraceField(keys::kUrl, url), TraceField("how", "message")});
      return;
    }
    v->PageNavigate(url);
  }

  // A frame's document loaded: a navigation of the page itself (a link it followed) becomes the
  // view's; an address outside the policy is taken away from the frame.
  void Loaded(int id, const std::string& url) {
    WebView* v = Find(id);
    if (!v || url.empty() || url == "about:blank") return;
    if (!PageAllowed(url, allowed_)) {
      engine_.GetTrace().Emit(kinds::kWebViewRefused, {TraceField(keys::kView, v->Object().Path()),
                                                       TraceField(keys::kUrl, url), TraceField("how", "navigation")});
      // clang-format off
      MAIN_THREAD_ASYNC_EM_ASM({ guidePage.viewLoad($0, "about:blank"); }, id);
      // clang-format on
      return;
    }
    if (url != v->Url()) v->PageNavigate(url);
    std::vector<TraceField> fields = {TraceField("view", v->Object().Path()), TraceField("url", url)};
    if (auto it = loads_.find(id); it != loads_.end()) {
      fields.push_back(TraceField::Number("ms", Ms(std::chrono::steady_clock::now() - it->second)));
      loads_.erase(it);
    }
    engine_.GetTrace().Emit(kinds::kWebViewLoaded, fields);
  }

  WebView* BackKeyView() const {
    for (const auto& [id, ref] : views_) {
      WebView* v = ref.Get();
      if (v && v->Visible() && v->BackKeyEnabled()) return v;
    }
    return nullptr;
  }

 private:
  int IdOf(const WebView& view) const {
    for (const auto& [id, ref] : views_) {
      if (ref.Get() == &view) return id;
    }
    return 0;
  }
  WebView* Find(int id) const {
    auto it = views_.find(id);
    return it == views_.end() ? nullptr : it->second.Get();
  }
  void Place(int id, const WebView& view) {
    const WindowRect r = mapping_->ToWindow(view.Frame());
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ guidePage.viewPlace($0, $1, $2, $3, $4); }, id, r.x, r.y, r.width, r.height);
    // clang-format on
  }

  Engine& engine_;
  const ScreenMapping* mapping_;
  std::vector<std::string> allowed_;
  std::map<int, Ref<WebView>> views_;
  std::map<int, std::chrono::steady_clock::time_point> loads_;
  int nextId_ = 1;
};

}  // namespace

struct BrowserShell::Impl {
  Impl(Engine& e, BrowserShellOptions o) : engine(e), options(std::move(o)), input(e) {}

  Engine& engine;
  BrowserShellOptions options;
  DesktopInput input;
  ScreenMapping mapping;
  double ratio = 1;
  IframeWebViewBackend* views = nullptr;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gl = 0;
  Drawer drawer;
  std::function<void()> afterFrame;
  uint64_t framesRun = 0;
  double stepMs = 0, drawMs = 0;
  std::chrono::steady_clock::time_point lastStep;
  bool backToView = false;
  bool backHeld = false;
  bool historyPushed = false;

  void Resize(double cssWidth, double cssHeight, double devicePixels) {
    const int w = std::max(1, static_cast<int>(cssWidth + 0.5));
    const int h = std::max(1, static_cast<int>(cssHeight + 0.5));
    ratio = devicePixels > 0 ? devicePixels : 1;
    mapping = ScreenMapping::ForWindow(w, h, options.referenceWidth, options.referenceHeight);
    input.SetMapping(mapping);
    engine.SetScreenSize(mapping.screenWidth, mapping.screenHeight);
    emscripten_set_canvas_element_size(options.canvas.c_str(), static_cast<int>(w * ratio + 0.5),
                                       static_cast<int>(h * ratio + 0.5));
    if (views) views->Relayout();
  }

  void Back(bool press) {
    if (press) {
      if (backHeld) return;
      backHeld = true;
      // Inside a shown web view the key is the view's: back in its history, or ask to close.
      if (WebView* v = views->BackKeyView()) {
        backToView = true;
        v->PressBackKey();
      } else {
        backToView = false;
        input.BackKey(true);
      }
    } else {
      if (!backHeld) return;
      backHeld = false;
      if (!backToView) input.BackKey(false);
    }
  }

  void TakePage() {
    for (PageEvent& e : TakeEvents()) {
      switch (e.kind) {
        case PageEvent::Kind::Pointer:
          if (e.b == 0) {
            if (e.a == 0) input.ButtonDown(e.c, e.x, e.y);
            if (e.a == 1) input.Motion(e.x, e.y);
            if (e.a == 2) input.ButtonUp(e.c, e.x, e.y);
          } else {
            if (e.a == 0) input.TouchBegin(static_cast<uint64_t>(e.c), e.x, e.y);
            if (e.a == 1) input.TouchUpdate(static_cast<uint64_t>(e.c), e.x, e.y);
            if (e.a == 2) input.TouchEnd(static_cast<uint64_t>(e.c));
          }
          break;
        case PageEvent::Kind::Wheel:
          input.Wheel(e.z, e.x, e.y, e.a != 0);
          break;
        case PageEvent::Kind::Back:
          // The browser's back took the history entry the view had.
          if (e.a == 2) historyPushed = false;
          if (e.a == 0 || e.a == 2) Back(true);
          if (e.a == 1 || e.a == 2) Back(false);
          break;
        case PageEvent::Kind::Resize:
          Resize(e.x, e.y, e.z);
          break;
        case PageEvent::Kind::Message:
          views->Message(e.b, e.text);
          break;
        case PageEvent::Kind::Loaded:
          views->Loaded(e.b, e.text);
          break;
      }
    }
  }

  // One history entry while a web view that takes the back key is shown.
  void KeepHistory() {
    const bool wanted = views->BackKeyView() != nullptr;
    if (wanted == historyPushed) return;
    historyPushed = wanted;
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ guidePage.history($0); }, wanted ? 1 : 0);
    // clang-format on
  }

  void Frame() {
    const auto start = std::chrono::steady_clock::now();
    const int fps = engine.TargetFrameRate() > 0 ? engine.TargetFrameRate() : 100;
    if (framesRun > 0 && start - lastStep < std::chrono::microseconds(1000000 / fps - 2000)) return;
    lastStep = start;
    TakePage();
    input.BeginFrame();
    engine.Step();
    if (afterFrame) afterFrame();
    KeepHistory();
    ++framesRun;
    const auto stepped = std::chrono::steady_clock::now();
    stepMs = Ms(stepped - start);
    if (drawer) {
      drawer(static_cast<int>(mapping.windowWidth * ratio + 0.5), static_cast<int>(mapping.windowHeight * ratio + 0.5));
      glFinish();
    }
    drawMs = Ms(std::chrono::steady_clock::now() - stepped);
    if (engine.QuitRequested()) {
      emscripten_cancel_main_loop();
      // clang-format off
      MAIN_THREAD_ASYNC_EM_ASM({ guidePage.quit(); });
      // clang-format on
    }
  }

  static void OnFrame(void* self) { static_cast<Impl*>(self)->Frame(); }
};

Result<std::unique_ptr<BrowserShell>> BrowserShell::Open(Engine& engine, BrowserShellOptions options) {
  auto impl = std::make_unique<Impl>(engine, std::move(options));
  EmscriptenWebGLContextAttributes attrs;
  emscripten_webgl_init_context_attributes(&attrs);
  attrs.majorVersion = 2;
  attrs.minorVersion = 0;
  attrs.alpha = false;
  attrs.depth = true;
  attrs.stencil = false;
  attrs.antialias = false;
  // Kept after the frame is shown, so that the page (and its tests) can read what was drawn.
  attrs.preserveDrawingBuffer = true;
  attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
  impl->gl = emscripten_webgl_create_context(impl->options.canvas.c_str(), &attrs);
  if (impl->gl <= 0) {
    return Error{"no WebGL 2 context on the page's canvas (" + impl->options.canvas + ", error " +
                 std::to_string(static_cast<long>(impl->gl)) + "): this browser cannot draw the guide"};
  }
  emscripten_webgl_make_context_current(impl->gl);
  // The canvas's size until the page tells its own.
  impl->Resize(impl->options.referenceWidth / 2.0, impl->options.referenceHeight / 2.0, 1);
  auto backend = std::make_unique<IframeWebViewBackend>(engine, &impl->mapping, impl->options.allowedPages);
  impl->views = backend.get();
  engine.Provide<WebViewBackend>(std::move(backend));
  return std::unique_ptr<BrowserShell>(new BrowserShell(std::move(impl)));
}

BrowserShell::BrowserShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BrowserShell::~BrowserShell() {
  emscripten_cancel_main_loop();
  if (impl_->gl > 0) emscripten_webgl_destroy_context(impl_->gl);
}

void BrowserShell::SetDrawer(Drawer drawer) { impl_->drawer = std::move(drawer); }
void BrowserShell::SetAfterFrame(std::function<void()> fn) { impl_->afterFrame = std::move(fn); }

void BrowserShell::Run() {
  // The page's size, then frames on the browser's animation frames.
  impl_->TakePage();
  emscripten_set_main_loop_arg(&Impl::OnFrame, impl_.get(), 0, 0);
}

const ScreenMapping& BrowserShell::Mapping() const { return impl_->mapping; }
WebView* BrowserShell::BackKeyView() const { return impl_->views->BackKeyView(); }
uint64_t BrowserShell::FramesRun() const { return impl_->framesRun; }
double BrowserShell::LastStepMilliseconds() const { return impl_->stepMs; }
double BrowserShell::LastDrawMilliseconds() const { return impl_->drawMs; }

}  // namespace engine
