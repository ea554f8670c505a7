// `guide play`: the guide in a window, as a user starts it.
//
// The app on the wall clock (up to 100 frames per second) from the first launch, in the desktop
// shell's window, with the desktop's permission dialog, real web views over the panorama pages
// of the asset server and its sound on the audio device. Missing pieces (no display, no camera,
// no audio device) give a message that says what to use instead, never a crash.
#pragma once

#include <string>

namespace guide_program {

struct PlayOptions {
  std::string contentDir;  // the demo city; empty: the build tree's
  std::string sceneDir;    // the authored scenes; empty: the build tree's
  std::string data;        // persistent data folder; empty: the user's data folder for the guide
  std::string assets;      // as for `guide run`; empty: the embedded asset server
  std::string camera;      // a camera device (/dev/videoN); empty: footage
  std::string footage;     // a video file; empty: the demo city's walk
  std::string trace;       // JSON lines of the trace, when set
  int width = 1280;
  int height = 720;
  float seconds = 0;        // stop after this much wall time (0: run until quit)
  bool clearCache = false;  // empty the data folder's asset cache first
};

// The user's data folder of the guide ($XDG_DATA_HOME/guide, else ~/.local/share/guide).
std::string DefaultDataFolder();

// Runs until the app quits or the window closes; the program's exit status.
int Play(const PlayOptions& options);

}  // namespace guide_program
