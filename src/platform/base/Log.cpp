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
  if (retain_) lines_.emplace_back(text);
  if (echo_) {
    std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(text.size()), text.data());
  }
  trace_.Emit("log", {TraceField("level", LevelName(level)), TraceField("text", std::string(text))});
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
