// The kinds of the trace events the app emits itself, declared once (as its messages are in
// Messages.h): the program's timeline and the tests name them through these. The engine
// layer's kinds, and the app's "asset.failed" that the desktop shell's notices read, are in
// platform/base/TraceKinds.h.
#pragma once

namespace guide::kinds {

inline constexpr const char* kCameraFly = "camera.fly";  // model, duration
inline constexpr const char* kCameraArrive = "camera.arrive";
inline constexpr const char* kCameraReset = "camera.reset";  // by
inline constexpr const char* kCacheWrite = "cache.write";    // path, bytes
inline constexpr const char* kCacheRemove = "cache.remove";  // path, reason
inline constexpr const char* kCacheError = "cache.error";    // path, error

}  // namespace guide::kinds
