/*
 * Runs the engine inside a GTK window. Open builds the widgets and connects their signals, but the
 * GL area is realised only when Run or Frame first shows the window, so the drawer and the GL
 * callbacks can be set in between. Run's timer leads through Step to StepNow, which hands over web
 * view and input events, steps the engine and queues a redraw; GTK then calls OnRender, which
 * calls the drawer. The static handlers share their state through Impl, and a failure stored there
 * ends the loop and becomes Run's result.
 */
#include "platform/window/DesktopShell.h"

#include <epoxy/gl.h>
#include <glib-unix.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>

#include "platform/device/WebView.h"
#include "platform/scene/Engine.h"
#include "platform/window/DesktopInput.h"
#include "platform/window/detail/GtkShell.h"
#include "platform/window/detail/GtkWebViewBackend.h"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <gdk/gdkx.h>
#undef Status

namespace engine {

namespace {

// The help of the controls: a key or a button, and what it does.
struct HelpRow {
  const char* keys;
  const char* does;
};
constexpr HelpRow kHelp[] = {
    {"鼠标左键", "一根手指：点按、拖动"},
    {"右键拖动 · Ctrl + 滚轮", "两根手指：缩放"},
    {"滚轮", "滚动景点列表"},
    {"Esc · Backspace", "返回（手机的返回键）；首页上连按两次退出"},
    {"全景页面里的 Esc", "回到上一页，没有上一页时重新载入；点“关闭”或“返回”离开全景"},
    {"F11", "全屏 / 退出全屏"},
    {"Ctrl + Q", "退出"},
    {"F1 · ?", "显示 / 隐藏本说明"},
};

// The last half second of a notice fades it out.
constexpr double kNoticeFade = 0.5;

// Failures heard from the trace, waiting for the shell's next frame.
struct FailureFeed {
  // Decides which trace events count as failures: Take gives a notice or nothing.
  FailureNotices notices;
  std::vector<FailureNotice> pending;
};

}  // namespace

// Signal handlers, the timer and the trace sink hold raw pointers into this object, so it must
// stay at one address; the shell moves only the unique_ptr to it.
struct DesktopShell::Impl {
  Impl(Engine& e, ShellOptions o) : engine(e), options(std::move(o)), input(e) {}

  // Must outlive the shell, whose destructor still asks it for the web view backend.
  Engine& engine;
  ShellOptions options;
  DesktopInput input;
  ScreenMapping mapping;
  GtkWidget* window = nullptr;
  // Over the AR view and the web views (in `overlay`, whose every overlay is a web view), the
  // shell's own widgets (in `top`).
  GtkWidget* top = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* area = nullptr;
  // Owned by the engine once Open has provided it; null until then.
  GtkWebViewBackend* webViews = nullptr;
  CallbackSlot<void(unsigned, int, int)> drawer;
  CallbackSlot<Status()> glReady;
  CallbackSlot<void()> glDone;
  // Set when the GL area is realised without a usable context or glReady fails. From then on
  // OnRender draws nothing.
  Status failure;
  guint tickSource = 0;
  // True only around gtk_main in Run, so that Close quits a loop only when there is one.
  bool running = false;
  // Never goes back to false: a Close before Run makes Run return without starting its loop.
  bool closing = false;
  bool stepping = false;
  // Where the last back press went, so that its release follows it even if the view has been
  // hidden in between.
  bool backToView = false;
  bool backHeld = false;
  uint64_t framesRun = 0;
  uint64_t framesDrawn = 0;
  double drawSeconds = 0;
  double commandSeconds = 0;  // of drawSeconds: the drawer's own work, before the wait below
  double toolkitSeconds = 0;  // after the drawing: the toolkit's copy of the area to the window
  uint64_t framesCopied = 0;
  std::chrono::steady_clock::time_point drawnAt;
  bool drawnThisPaint = false;
  double stepSeconds = 0;
  std::chrono::steady_clock::time_point lastStep;

  // The shell's own widgets, over everything.
  GtkWidget* notice = nullptr;  // a label
  GtkWidget* help = nullptr;    // a frame around a grid of labels
  GtkCssProvider* css = nullptr;
  // Empty while no notice is up.
  std::string noticeText;
  double noticeSeconds = 0;
  std::chrono::steady_clock::time_point noticeSince;
  // Set from the press that closed the help until the key's release, so that the app sees neither.
  bool helpTookBack = false;
  bool fullScreen = false;
  FailureFeed failures;
  // Declared after failures, to which the sink points, and therefore destroyed before it.
  Subscription hearFailures;
  CallbackSlot<void(const FailureNotice&)> failureReport;

  // The mapping is renewed first, because everything after it works from the new one. Open calls
  // this before the web view backend exists, hence the null check.
  void Resize(int width, int height) {
    mapping = ScreenMapping::ForWindow(width, height, options.referenceWidth, options.referenceHeight);
    input.SetMapping(mapping);
    engine.SetScreenSize(mapping.screenWidth, mapping.screenHeight);
    if (webViews) webViews->Relayout();
    Restyle();
  }

  // The notice and the help scale with the window as the app's canvas does: sizes are given
  // in the app's screen pixels.
  void Restyle() {
    if (!css) return;
    // Scale is screen pixels per window pixel, so its inverse turns the app's sizes into the
    // window's: at scale 2 the 34 pixel font becomes 17px. The lower bound avoids a division by
    // zero, and no size falls below 1px.
    const double k = 1.0 / std::max(1e-3f, mapping.Scale());
    auto px = [k](double screen) { return std::to_string(std::max(1L, std::lround(screen * k))) + "px"; };
    const std::string text = ".guide-notice { background-color: #1e2026; color: #ffffff; font-size: " + px(34) +
                             "; padding: " + px(18) + " " + px(40) + "; border-radius: " + px(14) +
                             "; }\n"
                             ".guide-help { background-color: #10141e; border-radius: " +
                             px(18) + "; padding: " + px(36) + " " + px(48) +
                             "; }\n"
                             ".guide-help border { border-style: none; }\n"
                             ".guide-help label { color: #ffffff; font-size: " +
                             px(28) + "; }\n.guide-help .guide-help-title { font-size: " + px(36) +
                             "; font-weight: bold; }\n" + ".guide-help .guide-help-keys { color: #ffd36b; }\n";
    // Loading replaces the provider's earlier rules, so repeated resizing does not pile them up.
    gtk_css_provider_load_from_data(css, text.c_str(), -1, nullptr);
    if (notice) gtk_widget_set_margin_bottom(notice, static_cast<int>(mapping.windowHeight * 0.28));
  }

  // Needs the window, whose screen takes the style provider. Both widgets go into the outer
  // overlay and so lie above the web views.
  void MakeOverlays() {
    css = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    notice = gtk_label_new("");
    gtk_style_context_add_class(gtk_widget_get_style_context(notice), "guide-notice");
    gtk_widget_set_halign(notice, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(notice, GTK_ALIGN_END);
    // Run and Frame show the window with gtk_widget_show_all, which would otherwise bring up the
    // empty notice, and the help with it.
    gtk_widget_set_no_show_all(notice, TRUE);

    help = gtk_frame_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(help), "guide-help");
    gtk_widget_set_halign(help, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(help, GTK_ALIGN_CENTER);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 32);
    GtkWidget* title = gtk_label_new("操作说明");
    gtk_style_context_add_class(gtk_widget_get_style_context(title), "guide-help-title");
    gtk_grid_attach(GTK_GRID(grid), title, 0, 0, 2, 1);
    // Row 0 is the title, which spans both columns.
    int row = 1;
    for (const HelpRow& r : kHelp) {
      GtkWidget* keys = gtk_label_new(r.keys);
      gtk_style_context_add_class(gtk_widget_get_style_context(keys), "guide-help-keys");
      gtk_widget_set_halign(keys, GTK_ALIGN_END);
      GtkWidget* does = gtk_label_new(r.does);
      gtk_widget_set_halign(does, GTK_ALIGN_START);
      gtk_grid_attach(GTK_GRID(grid), keys, 0, row, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), does, 1, row, 1, 1);
      ++row;
    }
    gtk_container_add(GTK_CONTAINER(help), grid);
    // The window's show_all stops at the help frame, so its contents are shown here; afterwards
    // showing or hiding the frame alone is enough.
    gtk_widget_show_all(grid);
    gtk_widget_set_no_show_all(help, TRUE);

    for (GtkWidget* w : {notice, help}) {
      gtk_overlay_add_overlay(GTK_OVERLAY(top), w);
      // Pointer events go through to the widgets below, so a notice does not block a tap on the
      // app.
      gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(top), w, TRUE);
    }
    Restyle();
  }

  // Every call is traced and restarts the time. The label is touched only for a new text, so a
  // repeated failure just keeps its notice up.
  void ShowNotice(const std::string& text, double seconds) {
    engine.GetTrace().Emit(kinds::kWindowNotice,
                           {TraceField(keys::kText, text), TraceField::Number("seconds", seconds)});
    if (text != noticeText) {
      noticeText = text;
      gtk_label_set_text(GTK_LABEL(notice), text.c_str());
    }
    noticeSeconds = seconds;
    noticeSince = std::chrono::steady_clock::now();
    UpdateNotice();
  }

  // Called in every frame, and by ShowNotice so that the text appears at once. With 0.25 s left
  // the opacity is 0.5; with half a second or more it is full.
  void UpdateNotice() {
    if (noticeText.empty()) return;
    const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - noticeSince).count();
    const double left = noticeSeconds - age;
    if (left <= 0) {
      // Clearing the text also makes ShowNotice set the label again if the same text comes back
      // later.
      noticeText.clear();
      gtk_widget_hide(notice);
      return;
    }
    gtk_widget_set_opacity(notice, std::min(1.0, left / kNoticeFade));
    if (!gtk_widget_get_visible(notice)) gtk_widget_show(notice);
  }

  void SetHelp(bool shown) {
    if (shown) {
      gtk_widget_show(help);
    } else {
      gtk_widget_hide(help);
    }
  }
  bool HelpUp() const { return help && gtk_widget_get_visible(help); }

  void ToggleFullScreen() {
    // Records what was asked for; OnWindowState overwrites it with what the window manager did, so
    // the next toggle starts from the real state.
    fullScreen = !fullScreen;
    if (fullScreen) {
      gtk_window_fullscreen(GTK_WINDOW(window));
    } else {
      gtk_window_unfullscreen(GTK_WINDOW(window));
    }
  }

  // Failures the trace told of since the last frame: a notice each (the same text keeps the
  // one up) and a line for the program.
  void ShowFailures() {
    if (failures.pending.empty()) return;
    std::vector<FailureNotice> told;
    // ShowNotice emits a trace event, and the report may cause others, which can reach the sink
    // while this loop runs. Swapping the list out first keeps the iteration valid; additions wait
    // for the next frame.
    told.swap(failures.pending);
    for (const FailureNotice& n : told) {
      if (failureReport) failureReport(n);
      ShowNotice(n.text, DesktopShell::kNoticeSeconds);
    }
  }

  // The timer ticks about every millisecond and this lets through only the ticks that are due. At
  // 100 frames per second a step may start 9500 microseconds after the last one started: the half
  // millisecond of slack keeps a slightly early tick from costing a whole further tick. The first
  // step never waits.
  void Step() {
    const int fps = engine.TargetFrameRate() > 0 ? engine.TargetFrameRate() : 100;
    const auto now = std::chrono::steady_clock::now();
    if (framesRun > 0 && now - lastStep < std::chrono::microseconds(1000000 / fps - 500)) return;
    StepNow();
  }

  // Runs one frame without looking at the rate. Web view events and the input stage are handed
  // over before engine.Step, so the step sees both in the same frame.
  void StepNow() {
    const auto now = std::chrono::steady_clock::now();
    // The start of the step, not its end, so that the time a step takes does not lengthen the
    // frame interval.
    lastStep = now;
    stepping = true;
    if (webViews) webViews->DeliverPending();
    input.BeginFrame();
    engine.Step();
    // After the step, so that a failure within it is shown in the same frame.
    ShowFailures();
    UpdateNotice();
    stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - now).count();
    stepping = false;
    ++framesRun;
    // Only asks for a redraw; OnRender runs later, when GTK paints.
    gtk_gl_area_queue_render(GTK_GL_AREA(area));
    if (engine.QuitRequested()) Close();
  }

  // Can be called at any time, also from inside a step. The running flag is cleared before
  // quitting, so a second call does not quit an outer loop.
  void Close() {
    closing = true;
    if (running) {
      running = false;
      gtk_main_quit();
    }
  }

  // Gives the first view, in the backend's order, that is visible and accepts the back key. Null
  // means that the key belongs to the app.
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
    // Must come before the error check and glReady: the area makes its context current here, and
    // glReady may then use GL.
    gtk_gl_area_make_current(area);
    if (GError* e = gtk_gl_area_get_error(area)) {
      s->failure = Error{std::string("no OpenGL context for the window: ") + e->message +
                         "; record the run instead with `guide run SCENARIO.json --video FILE.mp4`"};
      s->Close();
      return;
    }
    // The widget has a frame clock only once it is realised, so this cannot be connected in Open.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(area))) {
      g_signal_connect(clock, "after-paint", G_CALLBACK(&Impl::OnAfterPaint), s);
    }
    if (s->glReady) {
      if (Status st = s->glReady(); !st) {
        s->failure = st;
        s->Close();
      }
    }
  }

  // The context is made current once more so that glDone can free GL objects before it goes. The
  // slot is then cleared, and a later unrealize does not call it again.
  static void OnUnrealize(GtkGLArea* area, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    gtk_gl_area_make_current(area);
    if (s->glDone && !gtk_gl_area_get_error(area)) s->glDone();
    s->glDone.Clear();
  }

  static gboolean OnRender(GtkGLArea* area, GdkGLContext*, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    if (!s->failure.ok()) return TRUE;
    GLint fbo = 0;
    // GtkGLArea renders into a framebuffer of its own rather than number 0, so the drawer is told
    // which one is bound.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    // Allocations are in logical pixels and GL needs device pixels: 800 by 600 at scale factor 2
    // is drawn at 1600 by 1200.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
    const int w = gtk_widget_get_allocated_width(GTK_WIDGET(area)) * scale;
    const int h = gtk_widget_get_allocated_height(GTK_WIDGET(area)) * scale;
    const auto t0 = std::chrono::steady_clock::now();
    if (s->drawer) {
      s->drawer(static_cast<unsigned>(fbo), w, h);
      const auto t1 = std::chrono::steady_clock::now();
      // The software rasteriser draws when the commands are flushed: count that time too.
      glFinish();
      s->drawnAt = std::chrono::steady_clock::now();
      s->drawnThisPaint = true;
      s->commandSeconds += std::chrono::duration<double>(t1 - t0).count();
      s->drawSeconds += std::chrono::duration<double>(s->drawnAt - t0).count();
    } else {
      glViewport(0, 0, w, h);
      glClearColor(0.1f, 0.12f, 0.14f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // Counts frames without a drawer too, because Frame waits for this number to rise.
    ++s->framesDrawn;
    return TRUE;
  }

  // The end of the toolkit's paint of a frame in which the area was drawn: its copy to the
  // window (and the window's own widgets) took the time since the drawing ended.
  static void OnAfterPaint(GdkFrameClock*, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    // The clock also paints when only other widgets changed; those paints have no drawing time to
    // measure from.
    if (!s->drawnThisPaint) return;
    s->drawnThisPaint = false;
    s->toolkitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - s->drawnAt).count();
    ++s->framesCopied;
  }

  static void OnSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer self) {
    static_cast<Impl*>(self)->Resize(a->width, a->height);
  }

  static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    // The same touch also arrives in OnTouch; taking both would press two fingers for one.
    if (gdk_event_get_pointer_emulated(reinterpret_cast<GdkEvent*>(e))) return TRUE;  // came from a touch
    // For a double click GTK sends an extra event of another type besides the two plain presses.
    // Only the plain ones count, so each press has its release.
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
    // GTK's smooth delta is positive downwards while notches are positive upwards: a delta_y of
    // -0.5 is half a notch up. Sideways scrolling leaves 0 and is dropped.
    if (e->direction == GDK_SCROLL_SMOOTH) notches = -e->delta_y;
    if (notches != 0) s->input.Wheel(notches, e->x, e->y, (e->state & GDK_CONTROL_MASK) != 0);
    return TRUE;
  }

  static gboolean OnTouch(GtkWidget*, GdkEventTouch* e, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    // The sequence pointer serves only as an identity for the length of the touch and is never
    // followed.
    const auto id = reinterpret_cast<uint64_t>(e->sequence);
    switch (e->type) {
      case GDK_TOUCH_BEGIN:
        s->input.TouchBegin(id, e->x, e->y);
        break;
      case GDK_TOUCH_UPDATE:
        s->input.TouchUpdate(id, e->x, e->y);
        break;
      case GDK_TOUCH_END:
      // A cancelled touch lifts its finger too; otherwise that finger would stay down and its
      // index stay taken.
      case GDK_TOUCH_CANCEL:
        s->input.TouchEnd(id);
        break;
      default:
        break;
    }
    return TRUE;
  }

  static bool IsBackKey(guint keyval) { return keyval == GDK_KEY_Escape || keyval == GDK_KEY_BackSpace; }

  // TRUE keeps the event from the focused widget, FALSE passes it on. The window's own keys act on
  // the press but swallow the release as well, so a page never gets half a key stroke.
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
    auto* s = static_cast<Impl*>(self);
    const bool press = e->type == GDK_KEY_PRESS;
    // The window's own keys, also while a page has the focus (this handler runs first).
    if ((e->state & GDK_CONTROL_MASK) && (e->keyval == GDK_KEY_q || e->keyval == GDK_KEY_Q)) {
      if (press) s->Close();
      return TRUE;
    }
    if (e->keyval == GDK_KEY_F11) {
      if (press) s->ToggleFullScreen();
      return TRUE;
    }
    if (e->keyval == GDK_KEY_F1 || e->keyval == GDK_KEY_question) {
      if (press) s->SetHelp(!s->HelpUp());
      return TRUE;
    }
    if (!IsBackKey(e->keyval)) return FALSE;
    // With the help up, the back key puts it away and does nothing else.
    if (press && !s->backHeld && s->HelpUp()) {
      s->SetHelp(false);
      s->helpTookBack = true;
    }
    if (s->helpTookBack) {
      if (!press) s->helpTookBack = false;
      return TRUE;
    }
    if (press) {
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
    } else {
      s->backHeld = false;
      // A view gets just the press. The app gets a release only if it got the press, so its down
      // and up stay paired.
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
    // TRUE stops GTK from destroying the window; the destructor does that, after Run has returned.
    return TRUE;
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer self) {
    static_cast<Impl*>(self)->fullScreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  }
};

// Call before StartToolkit: GTK heeds gtk_disable_setlocale only before it is initialised, and
// from then on leaves the locale set here alone.
void DesktopShell::TakeLocale() {
  std::setlocale(LC_ALL, "");
  gtk_disable_setlocale();
}

Status DesktopShell::StartToolkit() {
  // Unlike gtk_init, this returns false without a display instead of ending the program, so the
  // caller gets an error it can report.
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
  gtk_window_set_default_size(GTK_WINDOW(s.window), std::max(s.options.width, s.options.minWidth),
                              std::max(s.options.height, s.options.minHeight));
  s.overlay = gtk_overlay_new();
  // The minimum is set on the content, which keeps the user from making the window any smaller.
  gtk_widget_set_size_request(s.overlay, s.options.minWidth, s.options.minHeight);
  s.area = gtk_gl_area_new();
  gtk_gl_area_set_has_depth_buffer(GTK_GL_AREA(s.area), TRUE);
  // 3.2: GTK makes no desktop GL context below it (asked for less, it warns on the terminal and
  // makes a 3.2 one all the same). The renderer's programs need 3.0.
  gtk_gl_area_set_required_version(GTK_GL_AREA(s.area), 3, 2);
  // Without this, Run and Frame could not give the area the keyboard focus.
  gtk_widget_set_can_focus(s.area, TRUE);
  // GDK delivers only the kinds of event a widget has asked for; the button, motion, scroll and
  // touch handlers below depend on these.
  gtk_widget_add_events(s.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCH_MASK);
  gtk_container_add(GTK_CONTAINER(s.overlay), s.area);
  s.top = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(s.top), s.overlay);
  gtk_container_add(GTK_CONTAINER(s.window), s.top);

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
  g_signal_connect(s.window, "window-state-event", G_CALLBACK(&Impl::OnWindowState), self);
  s.MakeOverlays();
  // What failed, heard as it happens; shown at the end of the frame it happened in.
  s.hearFailures = engine.GetTrace().AddSink([feed = &s.failures](const TraceEvent& e) {
    if (auto n = feed->notices.Take(e)) feed->pending.push_back(std::move(*n));
  });

  // Gives the mapping, input and engine a real size before GTK's first allocation, raised to the
  // minimum as the window's own size is.
  s.Resize(std::max(s.options.width, s.options.minWidth), std::max(s.options.height, s.options.minHeight));
  auto backend = std::make_unique<GtkWebViewBackend>(
      engine, GTK_OVERLAY(s.overlay), [self] { return self->mapping; }, s.options.allowedPages, s.options.warmPage);
  // The plain pointer is kept before ownership moves to the engine.
  s.webViews = backend.get();
  engine.Provide<WebViewBackend>(std::move(backend));
  return std::unique_ptr<DesktopShell>(new DesktopShell(std::move(impl)));
}

DesktopShell::DesktopShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Detaches everything that outlives the window first: the timer, the backend and the style
// provider, which belongs to the screen that is looked up through the window.
DesktopShell::~DesktopShell() {
  Impl& s = *impl_;
  if (s.tickSource) g_source_remove(s.tickSource);
  // The engine may hold another backend by now, or none; comparing the pointers avoids touching
  // one that is gone.
  if (s.webViews && s.engine.Get<WebViewBackend>() == s.webViews) s.webViews->Detach();
  if (s.css) {
    gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(s.window), GTK_STYLE_PROVIDER(s.css));
    g_object_unref(s.css);
  }
  // Destroying the window unrealises the area, which runs OnUnrealize and with it glDone, while
  // Impl still exists. The pending events are then worked off before it is freed.
  gtk_widget_destroy(s.window);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

Subscription DesktopShell::SetDrawer(Drawer drawer) { return impl_->drawer.Set(std::move(drawer)); }
// Called when the area is realised, so it must be set before the first Run or Frame to be heard.
Subscription DesktopShell::SetGlReady(GlReady ready) { return impl_->glReady.Set(std::move(ready)); }
Subscription DesktopShell::SetGlDone(std::function<void()> done) { return impl_->glDone.Set(std::move(done)); }

Status DesktopShell::Run() {
  Impl& s = *impl_;
  gtk_widget_show_all(s.window);
  gtk_window_present(GTK_WINDOW(s.window));
  gtk_widget_grab_focus(s.area);
  // Showing the window has already realised the area, so a missing GL context or a failed glReady
  // is known here and the loop never starts.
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
  // Zero tells the destructor that the timer is already gone.
  s.tickSource = 0;
  return s.failure;
}

void DesktopShell::Close() { impl_->Close(); }

void DesktopShell::ShowNotice(const std::string& text, double seconds) { impl_->ShowNotice(text, seconds); }
Subscription DesktopShell::SetFailureReport(std::function<void(const FailureNotice&)> report) {
  return impl_->failureReport.Set(std::move(report));
}

// Makes one frame without Run: it steps at once, whatever the target rate, then lets GTK work
// until the area is drawn, a failure is set or the given seconds are over. It gives true only if a
// drawing was counted.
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
    // Does not block, so the time limit is checked even when no event arrives.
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
// The mean over all steps, 0 before the first: 0.5 s spent in 100 steps gives 5 ms.
double DesktopShell::StepMilliseconds() const {
  return impl_->framesRun ? impl_->stepSeconds * 1000 / static_cast<double>(impl_->framesRun) : 0;
}
double DesktopShell::DrawMilliseconds() const {
  return impl_->framesDrawn ? impl_->drawSeconds * 1000 / static_cast<double>(impl_->framesDrawn) : 0;
}
// The part of DrawMilliseconds spent inside the drawer; the difference between them is the wait in
// glFinish.
double DesktopShell::DrawCommandMilliseconds() const {
  return impl_->framesDrawn ? impl_->commandSeconds * 1000 / static_cast<double>(impl_->framesDrawn) : 0;
}
double DesktopShell::CopyMilliseconds() const {
  // Divided by the paints that were measured, not by framesDrawn, which also counts frames without
  // a drawer.
  return impl_->framesCopied ? impl_->toolkitSeconds * 1000 / static_cast<double>(impl_->framesCopied) : 0;
}

unsigned long DesktopShell::NativeWindowId() const {
  GdkWindow* w = gtk_widget_get_window(impl_->window);
  // There is no GdkWindow before the widget is realised, and no X id on another display system
  // such as Wayland; both give 0.
  if (!w || !GDK_IS_X11_WINDOW(w)) return 0;
  return gdk_x11_window_get_xid(w);
}

// Lets the free functions below reach the private Impl, for code that needs the GTK objects
// themselves.
struct DesktopShellAccess {
  static DesktopShell::Impl& Of(DesktopShell& shell) { return *shell.impl_; }
};

GtkWindow* ShellWindow(DesktopShell& shell) { return GTK_WINDOW(DesktopShellAccess::Of(shell).window); }
GtkWebViewBackend* ShellWebViews(DesktopShell& shell) { return DesktopShellAccess::Of(shell).webViews; }

}  // namespace engine
