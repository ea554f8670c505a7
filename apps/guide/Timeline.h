// The readable timeline of a run: what a user sees and hears, in words, one line per change,
// made from the trace as it happens: the screens and panels that open and close, the buttons
// that appear, the prints the camera finds and loses, the pages, the sounds, the taps and
// keys. The scenario's notes head their stretch, and what went wrong (a failed expectation or
// step, an error of the app, a failed fetch) is always said. With `verbose`, every event the
// run traces also gets its technical line under the words of its frame: objects by path, the
// app's log, the network and the cache, the state dumps and the expectations that held.
//
// The words of one frame are printed together at its end (so that what the frame did in
// several steps reads as one change). Made by the program for a run of an engine, after its
// services and before its first frame; Flush (or the destructor) prints what is still held.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Subscription.h"
#include "platform/base/Trace.h"

namespace engine {
class Engine;
}

namespace guide_program {

// The technical line of one trace event, or "" for events nobody reads.
std::string TimelineLine(const engine::TraceEvent& e);

// Tells, event by event of one run, whether an event changes what a user sees: a note of the
// scenario, a scene, a panel, picture or button coming or going or changing its face (an
// animation only when another sequence begins), a print found or lost, a page, the camera's
// flight, a tap, a press, a key. The recorder's contact sheet divides the run by these.
std::function<bool(const engine::TraceEvent&)> NoticeableEvents();

class Timeline {
 public:
  Timeline(engine::Engine& engine, std::FILE* out, bool verbose);
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Prints the lines still held (those of the latest frame).
  void Flush();

  struct State;

 private:
  std::unique_ptr<State> state_;
  engine::Subscription events_;
  engine::Subscription frames_;
};

}  // namespace guide_program
