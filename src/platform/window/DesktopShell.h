// The desktop shell: the guide in a window of its own, as a phone shows it.
//
// One GTK 3 window holds an overlay: below, the AR view (a GL area whose context the drawer
// draws into), above it the real web views (WebKitGTK) at the frames the app computes, and
// above everything the shell's own two: a notice that fades (what failed, from the trace's
// failure events, FailureNotices.h; or a hint the program asks for) and the help of the
// controls (F1 or ?). The shell turns mouse, keyboard and touch into the app's input
// (DesktopInput.h), keeps the app's screen the window's shape (ScreenMapping.h), runs the
// engine's frames on the wall clock at the rate the app asks for (up to 100 per second), and
// ends when the app quits, the window is closed or Ctrl+Q is pressed; F11 turns full screen on
// and off. The engine's web view backend is provided by the shell (GtkWebViewBackend): views
// open, show, hide and go exactly when the app says; a page's messages come only through the
// "guideview" scheme; pages load only from the allowed http(s) folders.
//
// Not the renderer (the drawer is given) and not the camera or the sound (the program hooks
// those to the engine's frame stages). Made by the program with Open, which fails with a
// message that says what to use instead when there is no display; destroyed by the program
// before its engine. Each callback the program sets is called until its subscription goes (a
// new one of the same kind replaces it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/Subscription.h"
#include "platform/window/FailureNotices.h"
#include "platform/window/ScreenMapping.h"

namespace engine {

class Engine;
class WebView;

struct ShellOptions {
  std::string title = "导览";
  int width = 1280;
  int height = 720;
  // The window cannot be made smaller than this.
  int minWidth = 640;
  int minHeight = 400;
  // The screen the app is authored for, which the app's screen always holds (ScreenMapping.h).
  int referenceWidth = 1920;
  int referenceHeight = 1080;
  // Pages a web view may show: http(s) addresses that begin with one of these.
  std::vector<std::string> allowedPages;
  // A page of those loaded at once in a hidden view that shares the web views' page process
  // (empty: none): its scripts and resources are then in that process's caches, compiled.
  std::string warmPage;
};

class DesktopShell {
 public:
  // Draws a frame with the GL context current: the framebuffer to draw into, its size in
  // device pixels.
  using Drawer = std::function<void(unsigned framebuffer, int width, int height)>;
  // Called once the GL context exists (with it current); an error closes the shell.
  using GlReady = std::function<Status()>;

  // Sets the process's locale from the environment, as the toolkit does when it starts, and
  // keeps the toolkit from setting it again: called before other threads start, so that the
  // toolkit can start beside them (StartToolkit) without changing the locale under them.
  static void TakeLocale();
  // Starts the toolkit ahead of Open, on the thread that will run the window (the main
  // thread), while the program readies the rest: the display's connection, and WebKit's
  // context with a page process already running, which the shell's web views then use. Fails
  // without a display as Open does. Open starts it itself when this was not called.
  static Status StartToolkit();
  // Opens the window (not yet running). Fails without a display, naming what to use instead.
  static Result<std::unique_ptr<DesktopShell>> Open(Engine& engine, ShellOptions options);
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  Subscription SetDrawer(Drawer drawer);
  Subscription SetGlReady(GlReady ready);
  // Called once before the GL context goes (with it current): free what lives in it. The GL
  // context goes with the shell at the latest, so this subscription is held until the shell
  // has gone.
  Subscription SetGlDone(std::function<void()> done);

  // Runs the window's loop until the app quits, the window is closed, Close is called or the
  // process is interrupted or terminated (SIGINT, SIGTERM).
  // Ok, or the error that ended it (a GL context that could not be made).
  Status Run();
  // Ends Run after the current frame.
  void Close();

  // A short notice over the window, the web views included, for `seconds` (the last half
  // second fading): what failed, or a hint. A notice of the text already on the window keeps
  // it up for the new time; another replaces it. Traced as "window.notice" (text, seconds).
  static constexpr double kNoticeSeconds = 4;
  void ShowNotice(const std::string& text, double seconds = kNoticeSeconds);
  // Hears every failure the shell shows a notice of (for the terminal).
  Subscription SetFailureReport(std::function<void(const FailureNotice&)> report);
  // Runs the toolkit's pending events without stepping the engine (tests).
  void Pump();
  // Shows the window and runs one engine frame now, then waits until it has been drawn (at
  // most `seconds`): the window's frame as a benchmark measures it. False when not drawn.
  bool Frame(double seconds = 1.0);

  const ScreenMapping& Mapping() const;
  // The shown web view that takes the back key, or nullptr.
  WebView* BackKeyView() const;
  // The native window's id on the X server (0 elsewhere), for tools that act on it.
  unsigned long NativeWindowId() const;
  // Frames the engine ran and frames drawn since Run began.
  uint64_t FramesRun() const;
  uint64_t FramesDrawn() const;
  // Mean wall time of one engine step (with the frame callbacks) and of one drawing (until the
  // GL commands have run), in milliseconds.
  double StepMilliseconds() const;
  double DrawMilliseconds() const;
  // Of a drawing, the drawer's own time before the wait for the GL commands to run; and after
  // it, the mean time the toolkit took to copy the drawn area to the window.
  double DrawCommandMilliseconds() const;
  double CopyMilliseconds() const;

  // The toolkit's side, which the wing's own sources reach only through detail/GtkShell.h.
  friend struct DesktopShellAccess;

 private:
  struct Impl;
  explicit DesktopShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
