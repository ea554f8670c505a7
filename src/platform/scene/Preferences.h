// The preference store: small integer, float and string values by key, kept across runs.
//
// Stored as one JSON file under the persistent data folder. Changes are written behind: the
// engine hands the store's content to a writer thread at the end of every frame in which it
// changed (Persist), which writes it crash-safe (temporary file, flush, rename), so a crash
// never leaves a half-written file and the frame never waits for the disk; a crash loses at
// most the changes the writer had not finished. Flush and destruction wait until the file
// holds every change. A file that cannot be read as a store is moved aside as "<file>.corrupt",
// reported as an error in the log and as a "prefs.corrupt" event (the file, the reason, where
// it went: "movedTo", "" when it could not be moved), and the store starts empty. Every write
// and delete is a trace event (at the change, not when it reaches the disk); a failed write is
// logged on the next Persist.
// Owned by the Engine.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class Trace;
class WriteBehind;

class Preferences {
 public:
  Preferences(std::string filePath, Trace& trace);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  bool HasKey(std::string_view key) const;
  int GetInt(std::string_view key, int fallback = 0) const;
  float GetFloat(std::string_view key, float fallback = 0) const;
  std::string GetString(std::string_view key, std::string fallback = {}) const;
  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string value);
  void DeleteKey(std::string_view key);
  void DeleteAll();

  const std::string& FilePath() const { return path_; }

  // Hands the content to the writer when it changed since the last time; returns at once.
  void Persist();
  // Persist, then waits until the file holds it.
  void Flush();

 private:
  using Entry = std::variant<int, float, std::string>;
  void Load();
  void Changed() { dirty_ = true; }
  void ReportWriteError();

  std::string path_;
  Trace& trace_;
  std::map<std::string, Entry, std::less<>> entries_;
  bool dirty_ = false;
  std::unique_ptr<WriteBehind> writer_;
};

}  // namespace engine
