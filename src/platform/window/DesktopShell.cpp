#include "platform/window/DesktopShell.h"

#include <epoxy/gl.h>
#include <glib-unix.h>

#include <chrono>
#include <clocale>

#include "platform/device/WebView.h"
#include "platform/scene/Engine.h"
#include "platform/window/DesktopInput.h"
#include "platform/window/detail/GtkShell.h"
#include "platform/window/detail/GtkWebViewBackend.h"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <gdk/gdkx.h>
#undef Status

namespace engine {

struct DesktopShell::Impl {
  Impl(Engine& e, ShellOptions o) : engine(e), options(std::move(o)), input(e) {}

  Engine& engine;
  ShellOptions options;
  DesktopInput input;
  ScreenMapping mapping;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* area = nullptr;
  GtkWebViewBackend* webViews = nullptr;
  Drawer drawer;
  GlReady glReady;
  std::function<void()> glDone;
  std::function<void()> beforeFrame, afterFrame;
  Status failure;
  guint tickSource = 0;
  bool running = false;
  bool closing = false;
  bool stepping = false;
  bool backToView = false;
  bool backHeld = false;
  uint64_t framesRun = 0;
  uint64_t framesDrawn = 0;
  double drawSeconds = 0;
  double stepSeconds = 0;
  std::chrono::steady_clock::time_point lastStep;

  void Resize(int width, int height) {
    mapping = ScreenMapping::ForWindow(width, height, options.referenceWidth, options.referenceHeight);
    input.SetMapping(mapping);
    engine.SetScreenSize(mapping.screenWidth, mapping.screenHeight);
    if (webViews) webViews->Relayout();
  }

  void Step() {
    const int fps = engine.TargetFrameRate() > 0 ? engine.TargetFrameRate() : 100;
    const auto now = std::chrono::steady_clock::now();
    if (framesRun > 0 && now - lastStep < std::chrono::microseconds(1000000 / fps - 500)) return;
    StepNow();
  }

  void StepNow() {
    const auto now = std::chrono::steady_clock::now();
    lastStep = now;
    stepping = true;
    if (webViews) webViews->DeliverPending();
    input.BeginFrame();
    if (beforeFrame) beforeFrame();
    engine.Step();
    if (afterFrame) afterFrame();
    stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - now).count();
    stepping = false;
    ++framesRun;
    gtk_gl_area_queue_render(GTK_GL_AREA(area));
    if (engine.QuitRequested()) Close();
  }

  void Close() {
    closing = true;
    if (running) {
      running = false;
      gtk_main_quit();
    }
  }

  WebView* BackKeyView() const {
    if (!webViews) return nullptr;
    for (WebView* v : webViews->Views()) {
      if (v->Visible() && v->BackKeyEnabled()) return v;
    }
    return nullptr;
  }

  // ---- signals ----
  static gboolean OnTick(gpointer self) {
    auto* s = static_cast<Impl*>(self);
    // A dialog's own loop inside a frame (the permission question) runs this too: no nesting.
    if (!s->stepping && !s->closing) s->Step();
    return G_SOURCE_CONTINUE;
  }

  static void OnRealize(GtkGLArea* area, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    gtk_gl_area_make_current(area);
    if (GError* e = gtk_gl_area_get_error(area)) {
      s->failure = Error{std::string("no OpenGL context for the window: ") + e->message +
                         "; record the run instead with `guide run SCENARIO.json --video FILE.mp4`"};
      s->Close();
      return;
    }
    if (s->glReady) {
      if (Status st = s->glReady(); !st) {
        s->failure = st;
        s->Close();
      }
    }
  }

  static void OnUnrealize(GtkGLArea* area, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    gtk_gl_area_make_current(area);
    if (s->glDone && !gtk_gl_area_get_error(area)) s->glDone();
    s->glDone = nullptr;
  }

  static gboolean OnRender(GtkGLArea* area, GdkGLContext*, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    if (!s->failure.ok()) return TRUE;
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
    const int w = gtk_widget_get_allocated_width(GTK_WIDGET(area)) * scale;
    const int h = gtk_widget_get_allocated_height(GTK_WIDGET(area)) * scale;
    const auto t0 = std::chrono::steady_clock::now();
    if (s->drawer) {
      s->drawer(static_cast<unsigned>(fbo), w, h);
      // The software rasteriser draws when the commands are flushed: count that time too.
      glFinish();
      s->drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } else {
      glViewport(0, 0, w, h);
      glClearColor(0.1f, 0.12f, 0.14f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    ++s->framesDrawn;
    return TRUE;
  }

  static void OnSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer self) {
    static_cast<Impl*>(self)->Resize(a->width, a->height);
  }

  static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    if (gdk_event_get_pointer_emulated(reinterpret_cast<GdkEvent*>(e))) return TRUE;  // came from a touch
    if (e->type == GDK_BUTTON_PRESS) s->input.ButtonDown(static_cast<int>(e->button), e->x, e->y);
    if (e->type == GDK_BUTTON_RELEASE) s->input.ButtonUp(static_cast<int>(e->button), e->x, e->y);
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    if (!gdk_event_get_pointer_emulated(reinterpret_cast<GdkEvent*>(e))) s->input.Motion(e->x, e->y);
    return TRUE;
  }

  static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    double notches = 0;
    if (e->direction == GDK_SCROLL_UP) notches = 1;
    if (e->direction == GDK_SCROLL_DOWN) notches = -1;
    if (e->direction == GDK_SCROLL_SMOOTH) notches = -e->delta_y;
    if (notches != 0) s->input.Wheel(notches, e->x, e->y, (e->state & GDK_CONTROL_MASK) != 0);
    return TRUE;
  }

  static gboolean OnTouch(GtkWidget*, GdkEventTouch* e, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    const auto id = reinterpret_cast<uint64_t>(e->sequence);
    switch (e->type) {
      case GDK_TOUCH_BEGIN:
        s->input.TouchBegin(id, e->x, e->y);
        break;
      case GDK_TOUCH_UPDATE:
        s->input.TouchUpdate(id, e->x, e->y);
        break;
      case GDK_TOUCH_END:
      case GDK_TOUCH_CANCEL:
        s->input.TouchEnd(id);
        break;
      default:
        break;
    }
    return TRUE;
  }

  static bool IsBackKey(guint keyval) { return keyval == GDK_KEY_Escape || keyval == GDK_KEY_BackSpace; }

  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    if (!IsBackKey(e->keyval)) return FALSE;
    if (e->type == GDK_KEY_PRESS) {
      if (s->backHeld) return TRUE;  // auto-repeat
      s->backHeld = true;
      // Inside a shown web view the key is the view's: back in its history, or ask to close.
      if (WebView* v = s->BackKeyView()) {
        s->backToView = true;
        v->PressBackKey();
      } else {
        s->backToView = false;
        s->input.BackKey(true);
      }
    } else if (e->type == GDK_KEY_RELEASE) {
      s->backHeld = false;
      if (!s->backToView) s->input.BackKey(false);
    }
    return TRUE;
  }

  // Interrupt and terminate end the run as closing the window does.
  static gboolean OnSignal(gpointer self) {
    static_cast<Impl*>(self)->Close();
    return G_SOURCE_CONTINUE;
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<Impl*>(self)->Close();
    return TRUE;
  }
};

void DesktopShell::TakeLocale() {
  std::setlocale(LC_ALL, "");
  gtk_disable_setlocale();
}

Status DesktopShell::StartToolkit() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{
        "no display: the window cannot open (DISPLAY is not set, or no X server answers there). "
        "Play a scenario headless with `guide run SCENARIO.json`, and record what a user would see "
        "with `guide run SCENARIO.json --video FILE.mp4`"};
  }
  GtkWebViewBackend::StartPageProcess();
  return Status::Ok();
}

Result<std::unique_ptr<DesktopShell>> DesktopShell::Open(Engine& engine, ShellOptions options) {
  if (Status st = StartToolkit(); !st) return Error{st.error()};
  auto impl = std::make_unique<Impl>(engine, std::move(options));
  Impl& s = *impl;
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s.window), s.options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s.window), s.options.width, s.options.height);
  s.overlay = gtk_overlay_new();
  s.area = gtk_gl_area_new();
  gtk_gl_area_set_has_depth_buffer(GTK_GL_AREA(s.area), TRUE);
  gtk_gl_area_set_required_version(GTK_GL_AREA(s.area), 3, 0);
  gtk_widget_set_can_focus(s.area, TRUE);
  gtk_widget_add_events(s.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCH_MASK);
  gtk_container_add(GTK_CONTAINER(s.overlay), s.area);
  gtk_container_add(GTK_CONTAINER(s.window), s.overlay);

  Impl* self = impl.get();
  g_signal_connect(s.area, "realize", G_CALLBACK(&Impl::OnRealize), self);
  g_signal_connect(s.area, "unrealize", G_CALLBACK(&Impl::OnUnrealize), self);
  g_signal_connect(s.area, "render", G_CALLBACK(&Impl::OnRender), self);
  g_signal_connect(s.area, "size-allocate", G_CALLBACK(&Impl::OnSizeAllocate), self);
  g_signal_connect(s.area, "button-press-event", G_CALLBACK(&Impl::OnButton), self);
  g_signal_connect(s.area, "button-release-event", G_CALLBACK(&Impl::OnButton), self);
  g_signal_connect(s.area, "motion-notify-event", G_CALLBACK(&Impl::OnMotion), self);
  g_signal_connect(s.area, "scroll-event", G_CALLBACK(&Impl::OnScroll), self);
  g_signal_connect(s.area, "touch-event", G_CALLBACK(&Impl::OnTouch), self);
  g_signal_connect(s.window, "key-press-event", G_CALLBACK(&Impl::OnKey), self);
  g_signal_connect(s.window, "key-release-event", G_CALLBACK(&Impl::OnKey), self);
  g_signal_connect(s.window, "delete-event", G_CALLBACK(&Impl::OnDelete), self);

  s.Resize(s.options.width, s.options.height);
  auto backend = std::make_unique<GtkWebViewBackend>(
      engine, GTK_OVERLAY(s.overlay), [self] { return self->mapping; }, s.options.allowedPages, s.options.warmPage);
  s.webViews = backend.get();
  engine.Provide<WebViewBackend>(std::move(backend));
  return std::unique_ptr<DesktopShell>(new DesktopShell(std::move(impl)));
}

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DesktopShell::~DesktopShell() {
  Impl& s = *impl_;
  if (s.tickSource) g_source_remove(s.tickSource);
  if (s.webViews && s.engine.Get<WebViewBackend>() == s.webViews) s.webViews->Detach();
  gtk_widget_destroy(s.window);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void DesktopShell::SetDrawer(Drawer drawer) { impl_->drawer = std::move(drawer); }
void DesktopShell::SetGlReady(GlReady ready) { impl_->glReady = std::move(ready); }
void DesktopShell::SetGlDone(std::function<void()> done) { impl_->glDone = std::move(done); }
void DesktopShell::SetBeforeFrame(std::function<void()> fn) { impl_->beforeFrame = std::move(fn); }
void DesktopShell::SetAfterFrame(std::function<void()> fn) { impl_->afterFrame = std::move(fn); }

Status DesktopShell::Run() {
  Impl& s = *impl_;
  gtk_widget_show_all(s.window);
  gtk_window_present(GTK_WINDOW(s.window));
  gtk_widget_grab_focus(s.area);
  if (!s.failure.ok() || s.closing) return s.failure;
  s.tickSource = g_timeout_add(1, &Impl::OnTick, &s);
  const guint interrupt = g_unix_signal_add(SIGINT, &Impl::OnSignal, &s);
  const guint terminate = g_unix_signal_add(SIGTERM, &Impl::OnSignal, &s);
  s.running = true;
  gtk_main();
  s.running = false;
  g_source_remove(interrupt);
  g_source_remove(terminate);
  g_source_remove(s.tickSource);
  s.tickSource = 0;
  return s.failure;
}

void DesktopShell::Close() { impl_->Close(); }

bool DesktopShell::Frame(double seconds) {
  Impl& s = *impl_;
  if (!gtk_widget_get_visible(s.window)) {
    gtk_widget_show_all(s.window);
    gtk_widget_grab_focus(s.area);
  }
  const uint64_t drawn = s.framesDrawn;
  s.StepNow();
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (s.framesDrawn == drawn && s.failure.ok() && std::chrono::steady_clock::now() < until) {
    gtk_main_iteration_do(FALSE);
  }
  return s.framesDrawn > drawn;
}

void DesktopShell::Pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

const ScreenMapping& DesktopShell::Mapping() const { return impl_->mapping; }
WebView* DesktopShell::BackKeyView() const { return impl_->BackKeyView(); }
uint64_t DesktopShell::FramesRun() const { return impl_->framesRun; }
uint64_t DesktopShell::FramesDrawn() const { return impl_->framesDrawn; }
double DesktopShell::StepMilliseconds() const {
  return impl_->framesRun ? impl_->stepSeconds * 1000 / static_cast<double>(impl_->framesRun) : 0;
}
double DesktopShell::DrawMilliseconds() const {
  return impl_->framesDrawn ? impl_->drawSeconds * 1000 / static_cast<double>(impl_->framesDrawn) : 0;
}

unsigned long DesktopShell::NativeWindowId() const {
  GdkWindow* w = gtk_widget_get_window(impl_->window);
  if (!w || !GDK_IS_X11_WINDOW(w)) return 0;
  return gdk_x11_window_get_xid(w);
}

GtkWindow* ShellWindow(DesktopShell& shell) { return GTK_WINDOW(shell.Internals().window); }
GtkWebViewBackend* ShellWebViews(DesktopShell& shell) { return shell.Internals().webViews; }

}  // namespace engine
