#include "platform/base/Log.h"

#include <cstdio>

#include "platform/base/Trace.h"

namespace engine {

namespace {
EngineLog* g_current = nullptr;

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
    default:
      return "info";
  }
}

void WriteCurrent(LogLevel level, std::string_view text) {
  if (g_current) {
    g_current->Write(level, text);
  } else {
    std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(text.size()), text.data());
  }
}
}  // namespace

EngineLog* EngineLog::Current() { return g_current; }
void EngineLog::SetCurrent(EngineLog* log) { g_current = log; }

void EngineLog::Write(LogLevel level, std::string_view text) {
  if (retain_) {
    if (lines_.size() >= kWindow) lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(kWindow / 2));
    lines_.emplace_back(text);
  }
  if (echo_) {
    std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(text.size()), text.data());
  }
  trace_.Emit(kinds::kLog, {TraceField(keys::kLevel, LevelName(level)), TraceField(keys::kText, std::string(text))});
}

bool EngineLog::Contains(std::string_view text) const {
  for (const auto& l : lines_) {
    if (l == text) return true;
  }
  return false;
}

void LogInfo(std::string_view text) { WriteCurrent(LogLevel::Info, text); }
void LogWarning(std::string_view text) { WriteCurrent(LogLevel::Warning, text); }
void LogError(std::string_view text) { WriteCurrent(LogLevel::Error, text); }

}  // namespace engine

// Under LeakSanitizer (the sanitised test build): the libraries that the platform's sources
// use keep data for the life of the process by design (the GL driver, the toolkits, the
// codecs); those are no leaks of ours. One definition for every binary: it lives here because
// every binary links the log.
// The sanitiser's own hook: its name is reserved to the sanitiser by design.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libEGL\nleak:libEGL_mesa\nleak:libGLESv2\nleak:libglapi\nleak:libgallium\nleak:swrast_dri\n"
         "leak:libLLVM\nleak:libdrm\nleak:libexpat\nleak:libx264\nleak:libavcodec\nleak:libfontconfig\n"
         "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libpango\nleak:libcairo.so\n"
         "leak:libGLX_mesa.so\nleak:libSDL2\nleak:libX11.so\nleak:libatk\nleak:libharfbuzz.so\nleak:libepoxy.so\n"
         "leak:libdbus-1.so\n";
}
