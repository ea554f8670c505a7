// A headless Chromium driven over its DevTools protocol: one browser process, commands sent
// and answered as JSON messages on a pair of pipes (--remote-debugging-pipe), so no port and
// no WebSocket are involved. The recorder draws the web views' pages with it (BrowserPages.h);
// the tests of the panorama pages drive the pages with it.
//
// Not a general browser driver: it opens page targets, each in a window of its own so that
// several load at once, and keeps the events that each page sends (console, network,
// navigation) for the caller to read. Pages are numbered from 0, the one Launch opens. Made
// with Launch, which fails with the reason when the browser is missing or does not answer;
// destroying it closes the browser and removes nothing (the profile folder is the caller's).
// Used by one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace engine {

// The params of a command, built member by member as JSON text (the protocol wants whole
// numbers written without a fraction, which a double-valued document cannot promise).
class Params {
 public:
  Params& Set(const std::string& key, const std::string& text);
  Params& Set(const std::string& key, const char* text) { return Set(key, std::string(text)); }
  Params& Set(const std::string& key, int number);
  Params& Set(const std::string& key, double number);
  Params& Set(const std::string& key, bool flag);
  // A member whose value is JSON text already (an array of points, say).
  Params& SetJson(const std::string& key, const std::string& json);
  std::string Json() const { return "{" + members_ + "}"; }

 private:
  std::string members_;
};

class HeadlessChromium {
 public:
  // The browser on PATH ("chromium", then "chromium-browser"), or "" when there is none.
  static std::string Find();
  // Starts `executable` with a fresh profile in `profileDir`, a window of the given size and
  // the flags of `extraFlags` beside its own, and opens one blank page.
  static Result<std::unique_ptr<HeadlessChromium>> Launch(const std::string& executable, const std::string& profileDir,
                                                          int width, int height,
                                                          const std::vector<std::string>& extraFlags = {});
  // The browser's product and version, as it told them ("Chromium/120.0.6099.224").
  const std::string& Product() const { return product_; }
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // Opens another blank page of the given size, with its events on; returns its number.
  Result<int> OpenPage(int width, int height);

  // Sends a command to a page, or to the browser itself with kBrowser, and waits for its
  // answer; an error answer or a time-out is an error. Events that arrive meanwhile are kept.
  static constexpr int kBrowser = -1;
  Result<Value> Call(const std::string& method, const Params& params = Params(), int page = 0);
  // The result of a JavaScript expression in the page, by value.
  Result<Value> Evaluate(const std::string& expression, int page = 0);
  // Waits until the expression is true in the page.
  Status WaitFor(const std::string& expression, std::chrono::milliseconds timeout, int page = 0);
  // Reads messages for `d` and keeps the events among them.
  void Pump(std::chrono::milliseconds d);

  // Events of a page so far, as {"method", "params", "sessionId"} objects, oldest first;
  // TakeEvents empties the list.
  const std::vector<Value>& Events(int page = 0) const { return pages_[size_t(page)].events; }
  std::vector<Value> TakeEvents(int page = 0);
  // The first kept event of `method` for which `match` holds, waiting up to `timeout`; null
  // when none came. The event stays valid until the next call.
  const Value* WaitForEvent(const std::string& method, std::chrono::milliseconds timeout,
                            const std::function<bool(const Value&)>& match = nullptr, int page = 0);

  // A PNG screenshot of the page.
  Result<std::vector<uint8_t>> Screenshot(int page = 0);

 private:
  HeadlessChromium() = default;
  Status Send(const std::string& text);
  // One message, or an error on a time-out or when the browser has gone.
  Result<Value> Receive(std::chrono::steady_clock::time_point deadline);
  // Files an event with the page whose session sent it.
  void Keep(Value event);

  struct Page {
    std::string target;
    std::string session;
    std::vector<Value> events;
  };

  int pid_ = -1;  // the browser process
  std::string product_;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  std::string buffer_;
  int nextId_ = 1;
  std::vector<Page> pages_;
};

// Standard base64 (the screenshots' encoding).
std::vector<uint8_t> DecodeBase64(const std::string& text);

}  // namespace engine
