// The engine log: the lines the app writes for its developers, each one also a trace event.
//
// App code writes through the free functions below; they reach the current log, which the
// running engine sets to its own (or standard error when no engine runs). The log is owned by
// the Engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Trace;

enum class LogLevel { Info, Warning, Error };

class EngineLog {
 public:
  explicit EngineLog(Trace& trace) : trace_(trace) {}

  void Write(LogLevel level, std::string_view text);
  // The lines written, oldest first (tests read them): the newest ones, between half of
  // kWindow and kWindow, so that a long run's memory stays bounded (the trace has them all).
  static constexpr size_t kWindow = 1024;
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Contains(std::string_view text) const;
  void SetEcho(bool echo) { echo_ = echo; }
  void SetRetain(bool retain) { retain_ = retain; }

  // The log the free functions write to; nullptr when none is set.
  static EngineLog* Current();
  static void SetCurrent(EngineLog* log);

 private:
  Trace& trace_;
  std::vector<std::string> lines_;
  bool echo_ = false;
  bool retain_ = true;
};

void LogInfo(std::string_view text);
void LogWarning(std::string_view text);
void LogError(std::string_view text);

}  // namespace engine
