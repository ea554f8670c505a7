// The guide in a browser's page: the web wing's counterpart of the desktop shell.
//
// The program runs on a thread of its own (the page is linked with PROXY_TO_PTHREAD) and this
// shell runs the engine's frames there on the browser's animation frames (emscripten's main
// loop, requestAnimationFrame in the worker), never waiting on the page's thread: the page
// (site/guide-page.js) owns the DOM and hands what happens to the shell through the exported
// `guide_page_*` functions, which queue it; the shell takes the queue at the start of a frame.
//
//   - GL: a WebGL 2 context on the page's canvas, handed to this thread as an OffscreenCanvas;
//     the drawer draws into its default framebuffer, shown when the frame returns.
//   - Input: pointer events in CSS pixels of the canvas (a mouse as the desktop's, each touch or
//     pen pointer a finger, DesktopInput.h), the wheel, Escape and the browser's back as the back
//     key. A shown web view that takes the back key has a history entry of its own, so the
//     browser's back reaches it (popstate); the entry is taken back when the view goes.
//   - Web views: an iframe each over the canvas at the view's frame, shown, hidden, loaded and
//     removed when the app says. A page may be loaded only when the page policy allows it
//     (PageAllowed over the allowed folders); a page's messages come only as postMessage from
//     the frame's own window of the allowed origin, `{guideview: "guideview://…"}`, and are
//     handed to the view as the page's navigation to that address, as the desktop's scheme does.
//
// Made by the program with Open; lives for the page's life.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/window/ScreenMapping.h"

namespace engine {

class Engine;
class WebView;

struct BrowserShellOptions {
  // The canvas's CSS selector (handed to this thread when the program started).
  std::string canvas = "#canvas";
  int referenceWidth = 1920;
  int referenceHeight = 1080;
  // Pages a web view may show: http(s) addresses inside one of these folders.
  std::vector<std::string> allowedPages;
};

class BrowserShell {
 public:
  using Drawer = std::function<void(int width, int height)>;

  // Makes the WebGL 2 context (current on this thread from then on) and provides the engine's
  // web view backend.
  static Result<std::unique_ptr<BrowserShell>> Open(Engine& engine, BrowserShellOptions options);
  ~BrowserShell();
  BrowserShell(const BrowserShell&) = delete;
  BrowserShell& operator=(const BrowserShell&) = delete;

  void SetDrawer(Drawer drawer);
  void SetAfterFrame(std::function<void()> fn);
  // Starts the frames; returns at once (the browser calls back).
  void Run();

  const ScreenMapping& Mapping() const;
  WebView* BackKeyView() const;
  uint64_t FramesRun() const;
  // The last frame's step and drawing, in milliseconds (the page shows and the tests read them).
  double LastStepMilliseconds() const;
  double LastDrawMilliseconds() const;

  struct Impl;

 private:
  explicit BrowserShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
