// The readable timeline: what a user would see and hear, one line per event, with the app's
// own texts — made from the trace as it happens.
#pragma once

#include <cstdio>
#include <string>

#include "platform/base/Trace.h"

namespace guide_program {

// The line of one trace event, or "" for events a user does not notice.
std::string TimelineLine(const engine::TraceEvent& e);

// Prints the timeline of an engine's trace to `out` from now on.
void PrintTimeline(engine::Trace& trace, std::FILE* out);

}  // namespace guide_program
