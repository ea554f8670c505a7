/*
 * Runs the outside programs that window tests need and turns what they leave behind into text,
 * exit codes and pixel boxes. A test first gets a display, which sets DISPLAY for this process, so
 * that children and shell commands started later inherit it. It then starts a program, polls until
 * a condition holds, takes a screenshot and searches that for a colour. The X server's process id
 * is shared state for the whole process, while each child object owns one process and reaps it at
 * the latest when destroyed.
 */
#include "WindowTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/assets/PictureCodec.h"
#include "platform/base/Files.h"

namespace window_test {

namespace {
pid_t g_xvfb = -1;
std::string g_displayError = "not tried";

void StopXvfb() {
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
    g_xvfb = -1;
  }
}
}  // namespace

bool Have(const std::string& program) { return Shell("command -v " + program + " >/dev/null 2>&1") == 0; }

std::string RequireDisplay() {
  // A server that came up earlier is reused, so the exit handler below is registered only once.
  if (g_xvfb > 0) return "";
  if (!Have("Xvfb")) return "Xvfb is not installed (make test installs it through scripts/deps.sh)";
  int fds[2];
  if (pipe(fds) != 0) return "no pipe for Xvfb";
  g_xvfb = fork();
  if (g_xvfb == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
    // Reached only when exec fails; _exit skips the exit handlers and buffered output inherited
    // from the parent.
    _exit(127);
  }
  // The parent must drop its write end, or the read below would never see end of file when Xvfb
  // exits without reporting a number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    g_xvfb = -1;
    return "Xvfb did not start";
  }
  // Xvfb picks a free display itself and writes its number and a newline to the pipe: "99" becomes
  // ":99".
  setenv("DISPLAY", (":" + number).c_str(), 1);
  std::atexit(StopXvfb);
  return "";
}

Child::Child(std::vector<std::string> argv, std::vector<std::string> env, std::string outFile, std::string errFile) {
  pid_ = fork();
  // The parent leaves here. After a failed fork pid_ is -1, which the other methods take as no
  // child.
  if (pid_ != 0) return;
  for (const std::string& e : env) {
    const size_t eq = e.find('=');
    if (eq == std::string::npos) {
      unsetenv(e.c_str());
    } else {
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
  }
  const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  dup2(err, 2);
  // Nothing of this process (the test's server sockets, pipes) leaks into the program.
  const int in = open("/dev/null", O_RDONLY);
  dup2(in, 0);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // execv does not search the PATH, so argv[0] must be a path to the program.
  execv(args[0], args.data());
  _exit(127);
}

Child::~Child() {
  int rc;
  // With no time allowed, Wait checks once, then kills and reaps a child that still runs.
  if (pid_ > 0) Wait(0, rc);
}

void Child::Terminate() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

bool Child::Wait(double seconds, int& rc) {
  if (pid_ <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (true) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      rc = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The id is forgotten once reaped, since the system may give it to another process that
  // Terminate would then signal.
  pid_ = -1;
  // Exit status 3 gives 3; an end by SIGTERM (15) gives 143.
  rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

int Shell(const std::string& command) {
  const int r = std::system(command.c_str());
  // -1 means the shell could not be started or was ended by a signal.
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& ready, double seconds) {
  // Room for slow machines: two cores shared by tests that run side by side, a sanitized build.
  // A wait that is met returns at once, so only a failure takes the longer time to tell.
  constexpr double kRoom = 3;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kRoom);
  // The condition is tested before the clock, so it is tried at least once even with zero seconds.
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

engine::SpritePtr Screenshot(const std::string& path) {
  if (Shell("import -window root " + path + " 2>/dev/null") != 0) return nullptr;
  auto bytes = engine::files::ReadAll(path);
  if (!bytes) return nullptr;
  auto sprite = engine::DecodePng(bytes->data(), bytes->size(), path);
  return sprite ? *sprite : nullptr;
}

// Alpha is ignored, and box edges are inclusive. With a gap of 8, matches at x = 0 and 15 fall in
// cells 0 and 1 and join, while x = 7 and 16 fall in cells 0 and 2 and stay apart unless marked
// cells link them.
std::vector<Box> FindColour(const engine::Sprite& p, const int (&rgb)[3], int tolerance, int gap) {
  // Matching pixels marked in cells of `gap` pixels; neighbouring marked cells are one blob.
  const int cell = std::max(1, gap);
  // Rounded up so that a partial cell at the edge counts: width 20 with cells of 8 gives 3.
  const int cw = (p.width + cell - 1) / cell, ch = (p.height + cell - 1) / cell;
  // An x1 of -1 marks a cell without a match; the extreme starting values let the first matching
  // pixel set all four edges.
  std::vector<Box> extent(static_cast<size_t>(cw) * ch, Box{INT32_MAX, INT32_MAX, -1, -1});
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
      if (std::abs(px[0] - rgb[0]) > tolerance || std::abs(px[1] - rgb[1]) > tolerance ||
          std::abs(px[2] - rgb[2]) > tolerance) {
        continue;
      }
      Box& b = extent[static_cast<size_t>(y / cell) * cw + x / cell];
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
  }
  std::vector<Box> boxes;
  std::vector<bool> seen(extent.size(), false);
  for (size_t start = 0; start < extent.size(); ++start) {
    if (seen[start] || extent[start].x1 < 0) continue;
    Box blob = extent[start];
    std::vector<size_t> todo{start};
    seen[start] = true;
    while (!todo.empty()) {
      const size_t c = todo.back();
      todo.pop_back();
      const Box& e = extent[c];
      blob = {std::min(blob.x0, e.x0), std::min(blob.y0, e.y0), std::max(blob.x1, e.x1), std::max(blob.y1, e.y1)};
      const int cx = static_cast<int>(c % cw), cy = static_cast<int>(c / cw);
      // Diagonal cells count as neighbours too.
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = cx + dx, ny = cy + dy;
          if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
          const size_t n = static_cast<size_t>(ny) * cw + nx;
          if (!seen[n] && extent[n].x1 >= 0) {
            // Marked when queued, not when taken, so that no cell is queued twice.
            seen[n] = true;
            todo.push_back(n);
          }
        }
      }
    }
    boxes.push_back(blob);
  }
  return boxes;
}

}  // namespace window_test
