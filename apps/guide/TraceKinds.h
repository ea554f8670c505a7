// The kinds of the trace events the scenario runner emits, declared once: the timeline and the
// tests name them through these. A scenario's "note" is the engine layer's (the recorder's key
// frames read it: platform/base/TraceKinds.h).
#pragma once

namespace guide_program::kinds {

inline constexpr const char* kStep = "step";               // step
inline constexpr const char* kStepFailed = "step.failed";  // step, error
inline constexpr const char* kExpect = "expect";           // step, ok, detail
inline constexpr const char* kDump = "dump";               // step, what, fields

}  // namespace guide_program::kinds
