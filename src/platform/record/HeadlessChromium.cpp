/*
 * Starts one Chromium process and drives it through two pipes that carry NUL-ended JSON messages.
 * Launch spawns the process, uses a first command to see that it answers, and opens page 0. Call
 * gives each command an id, writes it with Send and reads with Receive until the answer of that id
 * comes; Evaluate, OpenPage and Screenshot are built on it. Events read along the way go through
 * Keep to the list of their page, where WaitForEvent and TakeEvents find them. The read buffer,
 * the id counter and the page list are shared by these methods without a lock, so calls must not
 * overlap.
 */
#include "platform/record/HeadlessChromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/base/Files.h"
#include "platform/base/Trace.h"

extern char** environ;

namespace engine {

using Clock = std::chrono::steady_clock;

namespace {
// Bounds one command, counted from when it has been written. Evaluate awaits promises under it
// too, so a script whose promise takes longer than 30 s ends in an error.
constexpr auto kAnswerTimeout = std::chrono::seconds(30);

// Seventeen significant digits bring a double back exactly when it is parsed, and a whole value
// such as 2.0 is written as 2. The number must be finite: inf and nan are not JSON.
std::string FormatNumber(double d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// Moves a descriptor above the ones the browser is to get (3 and 4), close-on-exec.
int Lift(int fd) {
  // Takes the lowest free descriptor from 10 up. If a pipe end were itself 3 or 4, the dup2 steps
  // in Launch could overwrite it before it was copied. The old descriptor is closed, so the caller
  // owns the returned one alone.
  const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return lifted;
}
}  // namespace

// Appends without looking for an earlier member, so a key set twice appears twice. Setting width
// to 640 and then mobile to false gives "width":640,"mobile":false, and Json adds the braces.
Params& Params::SetJson(const std::string& key, const std::string& json) {
  if (!members_.empty()) members_ += ",";
  members_ += JsonQuote(key) + ":" + json;
  return *this;
}
Params& Params::Set(const std::string& key, const std::string& text) { return SetJson(key, JsonQuote(text)); }
Params& Params::Set(const std::string& key, int number) { return SetJson(key, std::to_string(number)); }
Params& Params::Set(const std::string& key, double number) { return SetJson(key, FormatNumber(number)); }
Params& Params::Set(const std::string& key, bool flag) { return SetJson(key, flag ? "true" : "false"); }

// The name is the outer loop, so a "chromium" in the last directory wins over a "chromium-browser"
// in the first.
std::string HeadlessChromium::Find() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (const char* name : {"chromium", "chromium-browser"}) {
    size_t start = 0;
    // Start may equal the length, so that a trailing colon still yields its empty last entry.
    while (start <= dirs.size()) {
      const size_t end = dirs.find(':', start);
      const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // An empty PATH entry, as in "/usr/bin::/bin", means the current directory.
      std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return "";
}

Result<std::unique_ptr<HeadlessChromium>> HeadlessChromium::Launch(const std::string& executable,
                                                                   const std::string& profileDir, int width, int height,
                                                                   const std::vector<std::string>& extraFlags) {
  // A browser that dies under a write must not take the test with it.
  ::signal(SIGPIPE, SIG_IGN);
  int toBrowser[2], fromBrowser[2];
  if (::pipe(toBrowser) != 0) return Error{std::string("pipe: ") + std::strerror(errno)};
  if (::pipe(fromBrowser) != 0) {
    ::close(toBrowser[0]);
    ::close(toBrowser[1]);
    return Error{std::string("pipe: ") + std::strerror(errno)};
  }
  // Must come before the file actions below, which record the descriptor numbers as they are then.
  for (int* fd : {&toBrowser[0], &toBrowser[1], &fromBrowser[0], &fromBrowser[1]}) *fd = Lift(*fd);

  std::vector<std::string> args = {
      executable,
      "--headless",
      // Software WebGL through ANGLE's SwiftShader; --disable-gpu would take WebGL away.
      "--use-angle=swiftshader",
      "--enable-unsafe-swiftshader",
      // No calls home on a machine without a network.
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--no-first-run",
      "--no-default-browser-check",
      "--mute-audio",
      "--hide-scrollbars",
      "--user-data-dir=" + profileDir,
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "--remote-debugging-pipe",
  };
  if (::geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses root with its sandbox on
  args.insert(args.end(), extraFlags.begin(), extraFlags.end());
  args.push_back("about:blank");
  // These pointers lead into the strings of args, so args must not change from here until the
  // spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The spawn creates the log file but not its folder, so profileDir has to exist already.
  const std::string log = (std::filesystem::path(profileDir) / "chromium.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With the debugging pipe Chromium reads commands from descriptor 3 and writes answers to 4.
  // Copies made by dup2 are not close-on-exec, so the browser keeps these two while the lifted
  // originals close.
  posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
  posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the opening of the log, since it copies whatever standard output is at that
  // moment.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
  const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  // The browser's own ends are closed next in this process. While a copy of its write end stayed
  // open here, Receive would get no end of file when the browser dies.
  posix_spawn_file_actions_destroy(&actions);
  ::close(toBrowser[0]);
  ::close(fromBrowser[1]);
  // Made before rc is looked at, so that its destructor closes the two remaining pipe ends when
  // the spawn failed. pid_ is then still -1 and no process is waited for.
  std::unique_ptr<HeadlessChromium> browser(new HeadlessChromium());
  browser->toBrowser_ = toBrowser[1];
  browser->fromBrowser_ = fromBrowser[0];
  if (rc != 0) return Error{executable + " does not start: " + std::strerror(rc)};
  browser->pid_ = static_cast<int>(pid);

  // The command can be written before the browser is ready; it waits in the pipe until it is read.
  auto version = browser->Call("Browser.getVersion", Params(), kBrowser);
  if (!version) {
    // The profile folder (and the log in it) may be gone when the message is read: quote its end.
    auto output = files::ReadText(log);
    std::string tail = output ? *output : "";
    if (tail.size() > 600) tail = "..." + tail.substr(tail.size() - 600);
    return Error{executable + " does not answer (" + version.error() + "); it wrote: " + tail};
  }
  if (const Value* product = version->Find("product"); product && product->IsString()) {
    browser->product_ = product->AsString();
  }
  // Becomes page 0, the default page of the other methods.
  if (auto page = browser->OpenPage(width, height); !page) return Error{page.error()};
  return browser;
}

Result<int> HeadlessChromium::OpenPage(int width, int height) {
  // A window of its own: pages in background tabs get no animation frames.
  auto target = Call("Target.createTarget", Params().Set("url", "about:blank").Set("newWindow", true), kBrowser);
  if (!target) return Error{target.error()};
  const Value* id = target->Find("targetId");
  if (!id || !id->IsString()) return Error{"Target.createTarget: no targetId"};
  // With flatten, the page's messages share the one pipe and carry a sessionId at their top level,
  // which Call writes and Keep reads.
  auto attached =
      Call("Target.attachToTarget", Params().Set("targetId", id->AsString()).Set("flatten", true), kBrowser);
  if (!attached) return Error{attached.error()};
  const Value* session = attached->Find("sessionId");
  if (!session || !session->IsString()) return Error{"Target.attachToTarget: no sessionId"};
  // The page must be listed before its domains are enabled: Call looks up the session by page
  // number, and Keep drops events of sessions it does not know. Pages are only appended, so a
  // number stays valid.
  pages_.push_back({id->AsString(), session->AsString(), {}});
  const int page = int(pages_.size() - 1);
  for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable", "Network.enable"}) {
    if (auto st = Call(domain, Params(), page); !st) return Error{st.error()};
  }
  // Fixes the size of the page whatever the window measures. A scale factor of 1 makes one CSS
  // pixel one pixel of the screenshot.
  auto metrics =
      Call("Emulation.setDeviceMetricsOverride",
           Params().Set("width", width).Set("height", height).Set("deviceScaleFactor", 1).Set("mobile", false), page);
  if (!metrics) return Error{metrics.error()};
  return page;
}

// Asks the browser to close and gives it 5 s before killing it. The result of Send is not needed,
// as waitpid also notices a browser that has already ended. The pipes close last because the
// request travels through one of them.
HeadlessChromium::~HeadlessChromium() {
  if (pid_ > 0) {
    Send("{\"id\":" + std::to_string(nextId_++) + ",\"method\":\"Browser.close\",\"params\":{}}");
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Zero means still running; the process id or an error ends the loop. After a kill the second,
    // blocking waitpid collects the process so that no zombie stays behind.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (toBrowser_ >= 0) ::close(toBrowser_);
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

Status HeadlessChromium::Send(const std::string& text) {
  std::string message = text;
  message.push_back('\0');  // the pipe protocol ends every message with a NUL
  size_t sent = 0;
  while (sent < message.size()) {
    // A pipe may take only part of a long message, so the loop goes on from the first unsent byte.
    // With SIGPIPE ignored by Launch, a dead browser shows up here as a failed write.
    const ssize_t n = ::write(toBrowser_, message.data() + sent, message.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{"the browser has gone"};
    sent += size_t(n);
  }
  return Status::Ok();
}

Result<Value> HeadlessChromium::Receive(Clock::time_point deadline) {
  for (;;) {
    // Looks in the buffer before the clock: one read can bring several messages, and those already
    // here are returned even when the deadline has passed. A partial message stays for a later
    // read.
    if (const size_t end = buffer_.find('\0'); end != std::string::npos) {
      // The view points into buffer_, so parsing comes before the erase. A message that does not
      // parse is removed too, and the next call starts at the one after it.
      auto message = Value::ParseJson(std::string_view(buffer_).substr(0, end), "chromium");
      buffer_.erase(0, end + 1);
      return message;
    }
    // Rounds down to whole milliseconds, and anything below 1 counts as a time-out. So poll never
    // gets a negative wait, which would mean forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Error{"time-out"};
    pollfd p{fromBrowser_, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Error{"time-out"};
    char chunk[1 << 16];
    const ssize_t n = ::read(fromBrowser_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{"the browser has gone"};
    buffer_.append(chunk, size_t(n));
  }
}

// Events without a session, or from one that is not listed, are dropped. The session pointer leads
// into the event, so the loop must end once the event has been moved.
void HeadlessChromium::Keep(Value event) {
  const Value* session = event.Find("sessionId");
  for (Page& page : pages_) {
    if (session && session->IsString() && session->AsString() == page.session) {
      page.events.push_back(std::move(event));
      return;
    }
  }
}

// The page must be kBrowser or a number given by OpenPage; it is not checked.
Result<Value> HeadlessChromium::Call(const std::string& method, const Params& params, int page) {
  const int id = nextId_++;
  std::string text =
      "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonQuote(method) + ",\"params\":" + params.Json();
  if (page != kBrowser) text += ",\"sessionId\":" + JsonQuote(pages_[size_t(page)].session);
  text += "}";
  if (auto st = Send(text); !st) return Error{method + ": " + st.error()};
  const auto deadline = Clock::now() + kAnswerTimeout;
  for (;;) {
    auto message = Receive(deadline);
    if (!message) return Error{method + ": " + message.error()};
    const Value* answerId = message->Find("id");
    // A message without an id is an event, not an answer.
    if (!answerId) {
      if (message->Find("method")) Keep(std::move(*message));
      continue;
    }
    // Skips late answers. If command 7 timed out and 8 is now waiting, the answer to 7 may still
    // arrive first.
    if (!answerId->IsNumber() || int(answerId->AsNumber()) != id) continue;
    if (const Value* error = message->Find("error")) {
      const Value* text = error->Find("message");
      return Error{method + ": " + (text && text->IsString() ? text->AsString() : error->Dump())};
    }
    const Value* result = message->Find("result");
    return result ? *result : Value(Value::Object{});
  }
}

// A script that throws still gets a successful protocol answer, so exceptionDetails is checked
// apart from the failure of Call.
Result<Value> HeadlessChromium::Evaluate(const std::string& expression, int page) {
  auto answer = Call("Runtime.evaluate",
                     Params().Set("expression", expression).Set("returnByValue", true).Set("awaitPromise", true), page);
  if (!answer) return Error{answer.error()};
  if (const Value* thrown = answer->Find("exceptionDetails")) return Error{expression + ": " + thrown->Dump()};
  // An expression that gives undefined has no value member and comes back as an empty Value.
  const Value* result = answer->Find("result");
  const Value* value = result ? result->Find("value") : nullptr;
  return value ? *value : Value();
}

Status HeadlessChromium::WaitFor(const std::string& expression, std::chrono::milliseconds timeout, int page) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The parentheses keep an expression such as a || b whole under the negations, which turn its
    // result into a plain bool. A promise would count as true at once. An expression that throws
    // ends the wait with its error.
    auto value = Evaluate("!!(" + expression + ")", page);
    if (!value) return Error{value.error()};
    if (value->IsBool() && value->AsBool()) return Status::Ok();
    // Checked after the expression, so it is tried at least once even with a timeout of 0.
    if (Clock::now() > deadline)
      return Error{"still not true after " + std::to_string(timeout.count()) + " ms: " + expression};
    // Reads instead of sleeping, so events are filed during the pause.
    Pump(std::chrono::milliseconds(30));
  }
}

void HeadlessChromium::Pump(std::chrono::milliseconds d) {
  const auto deadline = Clock::now() + d;
  while (Clock::now() < deadline) {
    auto message = Receive(deadline);
    // A time-out is the normal end here. Other errors end the pump too and are not reported.
    if (!message) return;
    if (message->Find("method")) Keep(std::move(*message));
  }
}

std::vector<Value> HeadlessChromium::TakeEvents(int page) {
  std::vector<Value> taken;
  taken.swap(pages_[size_t(page)].events);
  return taken;
}

// Searches events kept before the call as well, and leaves the match in the list: the same call
// finds it again until TakeEvents empties the list.
const Value* HeadlessChromium::WaitForEvent(const std::string& method, std::chrono::milliseconds timeout,
                                            const std::function<bool(const Value&)>& match, int page) {
  const auto deadline = Clock::now() + timeout;
  // A reference, with an index for the position, because Pump can append to this list and move its
  // elements.
  const std::vector<Value>& events = pages_[size_t(page)].events;
  for (size_t seen = 0;;) {
    for (; seen < events.size(); ++seen) {
      const Value* m = events[seen].Find("method");
      const Value* params = events[seen].Find("params");
      // With a match function an event without params is passed over; without one the method name
      // is enough.
      if (m && m->IsString() && m->AsString() == method && (!match || (params && match(*params)))) {
        return &events[seen];
      }
    }
    if (Clock::now() >= deadline) return nullptr;
    Pump(std::chrono::milliseconds(20));
  }
}

Result<std::vector<uint8_t>> HeadlessChromium::Screenshot(int page) {
  auto shot = Call("Page.captureScreenshot", Params().Set("format", "png").Set("optimizeForSpeed", true), page);
  if (!shot) return Error{shot.error()};
  const Value* data = shot->Find("data");
  if (!data || !data->IsString()) return Error{"Page.captureScreenshot: no data"};
  return DecodeBase64(data->AsString());
}

// Each character adds 6 bits, and a byte is taken out once 8 have gathered. For "TQ==" the values
// 19 and 16 make 1232; shifted right by the 4 spare bits this is 77, the letter M, and the spare
// bits are dropped. Old bits running off the top of the accumulator do no harm, since only the
// lowest 12 at most are still used.
std::vector<uint8_t> DecodeBase64(const std::string& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;  // padding and line breaks
    bits = (bits << 6) | uint32_t(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(uint8_t((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace engine
