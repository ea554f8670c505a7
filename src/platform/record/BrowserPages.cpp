/*
 * Draws web pages into pictures with one headless Chromium, driven by one worker thread. Prepare
 * puts a page and size in a queue and returns at once; Look does the same, then blocks until the
 * worker has stored a picture or an error, and turns to the fallback when there is no picture.
 * Callers and worker share the queue and the entries under one mutex, with one condition variable
 * signalling changes in both directions. Results are kept as long as the object lives, so a page
 * is drawn once for each size.
 */
#include "platform/record/BrowserPages.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/assets/PictureCodec.h"
#include "platform/base/Trace.h"
#include "platform/record/HeadlessChromium.h"

namespace engine {

namespace {

using Key = std::tuple<std::string, int, int>;

// Loaded, nothing moving, and the page's own check: the state the screenshot is taken in.
std::string AtRest(const std::string& url, const std::string& settled) {
  // The address must be spelled as the browser reports it: a page that redirects elsewhere never
  // counts as at rest and runs into the page time-out.
  std::string e = "(location.href === " + JsonQuote(url) +
                  " && document.readyState === 'complete' && "
                  "document.getAnimations().every(function (a) { return a.playState !== 'running'; })";
  // The parentheses keep a check such as "a || b" whole; without them its second half alone could
  // make the expression true.
  if (!settled.empty()) e += " && (" + settled + ")";
  return e + ")";
}

const char* kTwoFrames =
    "new Promise(function (done) { requestAnimationFrame(function () { requestAnimationFrame(function () { "
    "done(true); }); }); })";

}  // namespace

// The options and the profile are set before the thread starts and not changed afterwards, so the
// worker reads them without the mutex; the queue, entries, stop flag, product and start error are
// touched under it.
struct BrowserPages::Worker {
  BrowserPagesOptions options;
  std::mutex mutex;
  std::condition_variable changed;
  struct Entry {
    bool done = false;
    std::shared_ptr<const FrameImage> picture;
    std::string error;
  };
  // An entry with done still false is waiting or being drawn. Entries are never erased, so a
  // failure is remembered too and the page is not tried again.
  std::map<Key, Entry> entries;
  std::deque<Key> queue;
  bool stop = false;
  bool launched = false;  // the browser answered (or failed to: startError)
  std::string startError;
  std::string product;
  std::string profile;
  std::thread thread;

  void Run() {
    std::unique_ptr<HeadlessChromium> browser;
    {
      // Every other host is out of reach: a proxy that does not exist for all but loopback,
      // which the browser never sends through a proxy, and no name resolves.
      auto started =
          HeadlessChromium::Launch(options.executable, profile, 1280, 720,
                                   {"--proxy-server=127.0.0.1:9",
                                    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1"});
      std::lock_guard lock(mutex);
      launched = true;
      if (started) {
        browser = std::move(*started);
        product = browser->Product();
      } else {
        startError = started.error();
      }
      // A failed start does not end the thread: it goes on to answer each queued page with the
      // start error, so that a waiting Look returns at once instead of at its limit.
      changed.notify_all();
    }
    for (;;) {
      Key key;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || !queue.empty(); });
        // Stop is tested before the queue is used, so pages still queued at shutdown are dropped.
        if (stop) break;
        key = queue.front();
        queue.pop_front();
      }
      Entry result;
      // Drawing runs without the mutex, so other threads can queue pages or fetch finished ones
      // meanwhile.
      if (!browser) {
        result.error = "the browser did not start: " + startError;
      } else if (auto picture = Draw(*browser, key); picture) {
        result.picture = std::move(*picture);
      } else {
        result.error = picture.error();
      }
      std::lock_guard lock(mutex);
      result.done = true;
      entries[key] = std::move(result);
      changed.notify_all();
    }
    // The browser goes first because it works in the profile folder. The error code keeps a failed
    // removal from throwing, which would end the program from this thread.
    browser.reset();
    std::error_code ec;
    std::filesystem::remove_all(profile, ec);
  }

  Result<std::shared_ptr<const FrameImage>> Draw(HeadlessChromium& browser, const Key& key) {
    const auto& [url, width, height] = key;
    // A scale factor of 1 makes one CSS pixel one picture pixel, whatever size the browser was
    // launched with.
    auto metrics = browser.Call(
        "Emulation.setDeviceMetricsOverride",
        Params().Set("width", width).Set("height", height).Set("deviceScaleFactor", 1).Set("mobile", false));
    if (!metrics) return Error{metrics.error()};
    auto navigated = browser.Call("Page.navigate", Params().Set("url", url));
    if (!navigated) return Error{navigated.error()};
    // A navigation that fails, say on a refused connection, still answers the call; the failure
    // shows only in this text.
    if (const Value* text = navigated->Find("errorText"); text && text->IsString() && !text->AsString().empty()) {
      return Error{url + ": " + text->AsString()};
    }
    // At rest, and still at rest two animation frames later (a transition that a change of
    // state starts shows only from the next frame on).
    const auto deadline = std::chrono::steady_clock::now() + options.pageTimeout;
    const std::string rest = AtRest(url, options.settled);
    for (int calm = 0; calm < 2;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Error{url + ": not drawn and at rest within the time allowed"};
      if (auto st = browser.WaitFor(rest, left); !st) return Error{st.error()};
      auto frames = browser.Evaluate(kTwoFrames);
      if (!frames) return Error{frames.error()};
      auto still = browser.Evaluate(rest);
      if (!still) return Error{still.error()};
      // The two calm rounds must follow each other: checks of true, false, true, true take four
      // rounds, as the false one sets the count back to 0. All rounds share one deadline.
      calm = still->IsBool() && still->AsBool() ? calm + 1 : 0;
    }
    auto png = browser.Screenshot();
    if (!png) return Error{png.error()};
    auto sprite = DecodePng(png->data(), png->size(), url);
    if (!sprite) return Error{url + ": the screenshot does not read: " + sprite.error()};
    auto picture = std::make_shared<FrameImage>();
    picture->width = (*sprite)->width;
    picture->height = (*sprite)->height;
    picture->rgba = (*sprite)->rgba;
    return std::shared_ptr<const FrameImage>(std::move(picture));
  }
};

Result<std::shared_ptr<BrowserPages>> BrowserPages::Start(BrowserPagesOptions options) {
  if (options.executable.empty()) options.executable = HeadlessChromium::Find();
  if (options.executable.empty()) return Error{"no chromium on the PATH"};
  std::shared_ptr<BrowserPages> pages(new BrowserPages());
  // Callers read this copy without the mutex; it is taken after the search above, so Describe
  // names the executable found.
  pages->options_ = options;
  auto w = std::make_shared<Worker>();
  w->options = std::move(options);
  static std::atomic<int> made{0};
  // The process id separates running programs and the counter separates objects within one, for
  // example "guide-pages-4711-0" and "guide-pages-4711-1", so no two browsers share a profile.
  w->profile = (std::filesystem::temp_directory_path() /
                ("guide-pages-" + std::to_string(::getpid()) + "-" + std::to_string(made++)))
                   .string();
  std::error_code ec;
  std::filesystem::create_directories(w->profile, ec);
  if (ec) return Error{w->profile + ": cannot be made (" + ec.message() + ")"};
  // The raw pointer stays valid because the destructor joins the thread before the worker is
  // released.
  w->thread = std::thread([raw = w.get()] { raw->Run(); });
  pages->worker_ = std::move(w);
  return pages;
}

BrowserPages::~BrowserPages() {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stop = true;
    worker_->changed.notify_all();
  }
  // Waits for a page being drawn to finish or time out, so destruction can take a while.
  worker_->thread.join();
}

void BrowserPages::Prepare(const std::string& url, int width, int height) {
  if (options_.allowed && !options_.allowed(url)) return;
  std::lock_guard lock(worker_->mutex);
  const Key key{url, width, height};
  if (worker_->entries.count(key)) return;
  // The unfinished entry goes in together with the queue item, so a second request for the same
  // page and size finds it and queues nothing.
  worker_->entries[key] = {};
  worker_->queue.push_back(key);
  worker_->changed.notify_all();
}

PageLook BrowserPages::Look(const std::string& url, int width, int height) {
  auto fallback = [&](const std::string& why) {
    PageLook look = options_.fallback ? options_.fallback->Look(url, width, height) : PageLook{};
    if (!why.empty())
      look.by += (look.by.empty() ? "" : " ") + std::string("(the browser did not draw it: ") + why + ")";
    return look;
  };
  // This must come before the wait: Prepare makes no entry for a refused address, and the wait
  // would then last to its limit. The empty reason leaves the fallback's own description
  // unchanged.
  if (options_.allowed && !options_.allowed(url)) return fallback("");
  Prepare(url, width, height);
  Worker& w = *worker_;
  std::unique_lock lock(w.mutex);
  const Key key{url, width, height};
  // The browser's start and the page's load and settling, at most.
  const auto limit = std::chrono::steady_clock::now() + options_.pageTimeout + std::chrono::seconds(30);
  // Time spent on pages queued earlier counts against the limit too. Giving up cancels nothing:
  // the worker still finishes the page, and a later Look can get its picture.
  if (!w.changed.wait_until(lock, limit, [&] { return w.entries[key].done; })) {
    lock.unlock();
    return fallback("it took too long");
  }
  // Copied under the mutex; the shared pointer keeps the picture alive after the unlock without
  // copying its pixels.
  const Worker::Entry entry = w.entries[key];
  const std::string product = w.product;
  lock.unlock();
  if (!entry.picture) return fallback(entry.error);
  PageLook look;
  look.kind = PageLook::Kind::Picture;
  look.picture = entry.picture;
  look.by = "headless " + product;
  return look;
}

std::string BrowserPages::Describe() const {
  std::lock_guard lock(worker_->mutex);
  std::string d = "drawn by a headless browser (" + options_.executable;
  if (!worker_->product.empty()) d += ", " + worker_->product;
  d += ")";
  if (!worker_->startError.empty()) d += ", which did not start: " + worker_->startError;
  if (options_.fallback) d += "; otherwise " + options_.fallback->Describe();
  return d;
}

}  // namespace engine
