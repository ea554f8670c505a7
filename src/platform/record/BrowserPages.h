// The pages of web views as a real browser engine draws them, for the recorded frames: a
// headless Chromium (HeadlessChromium.h) opens each page at the size it is shown, waits until
// it is drawn and at rest, and takes its screenshot.
//
// The browser runs on a worker thread of its own, so the frame thread does not wait for it to
// start or to load a page it was told of ahead (Prepare); it waits only when a page is shown
// before its picture is ready (Look), once per page and size. A page is taken when it has
// loaded, no animation or transition runs, and the page's own `settled` expression holds two
// animation frames apart, so the same page gives the same picture every time. Pages the
// `allowed` check refuses, and pages the browser fails on (it does not start, a time-out, a
// broken page), are the fallback source's; the browser may reach loopback only. Made by the
// program with Start, handed to the renderer as its PageSource; destroying it ends the browser
// and removes its profile folder.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "platform/render/PageLook.h"

namespace engine {

struct BrowserPagesOptions {
  std::string executable;  // the browser; empty: HeadlessChromium::Find()
  // The pages it may open (the asset server's); others are the fallback's.
  std::function<bool(const std::string& url)> allowed;
  // A JavaScript expression that is true once the page has drawn what it shows (beside the
  // load, the animations and two animation frames); empty: nothing more.
  std::string settled;
  std::shared_ptr<PageSource> fallback;
  // How long a page may take to load and settle.
  std::chrono::milliseconds pageTimeout{20000};
};

class BrowserPages : public PageSource {
 public:
  // Fails when there is no browser to start; the browser starts on the worker, and a browser
  // that then does not answer sends every page to the fallback.
  static Result<std::shared_ptr<BrowserPages>> Start(BrowserPagesOptions options);
  ~BrowserPages() override;
  BrowserPages(const BrowserPages&) = delete;
  BrowserPages& operator=(const BrowserPages&) = delete;

  void Prepare(const std::string& url, int width, int height) override;
  PageLook Look(const std::string& url, int width, int height) override;
  std::string Describe() const override;

  struct Worker;

 private:
  BrowserPages() = default;
  std::shared_ptr<Worker> worker_;
  BrowserPagesOptions options_;
};

}  // namespace engine
