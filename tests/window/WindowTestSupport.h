// Real programs for the window tests: an X server of their own (Xvfb), child processes (the
// `guide` program, xdotool, ImageMagick's import), screenshots read back as pixels.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/scene/Sprite.h"

namespace window_test {

// Starts an Xvfb for this test process on the first call and points DISPLAY at it. "" when a
// display is there, else why not (the caller skips with that message).
std::string RequireDisplay();
// Whether a program is on the PATH.
bool Have(const std::string& program);

// A child process with its output in files.
class Child {
 public:
  // `env` entries "NAME=value" are added to (or, as "NAME", removed from) the environment.
  Child(std::vector<std::string> argv, std::vector<std::string> env, std::string outFile, std::string errFile);
  ~Child();
  // Waits for the end; false on time-out (the child is then killed). rc: exit status, or 128 +
  // signal when a signal ended it.
  bool Wait(double seconds, int& rc);
  // Asks it to end (SIGTERM).
  void Terminate();

 private:
  pid_t pid_ = -1;
};

// Runs a command line through the shell; its exit status.
int Shell(const std::string& command);
std::string ReadText(const std::string& path);
// Polls `ready` every 50 ms for up to `seconds` of a quick machine (three times that on any).
bool WaitFor(const std::function<bool()>& ready, double seconds);
// A screenshot of the whole screen (import -window root), decoded.
engine::SpritePtr Screenshot(const std::string& path);
// The bounding boxes of the blobs of pixels near `rgb` (each channel within `tolerance`), in
// picture pixels; pixels within about `gap` of each other belong to one blob.
struct Box {
  int x0, y0, x1, y1;
  int CentreX() const { return (x0 + x1) / 2; }
  int CentreY() const { return (y0 + y1) / 2; }
};
std::vector<Box> FindColour(const engine::Sprite& picture, const int (&rgb)[3], int tolerance = 12, int gap = 8);

}  // namespace window_test
