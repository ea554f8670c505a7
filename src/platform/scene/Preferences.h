// The preference store: small integer, float and string values by key, kept across runs.
//
// Stored as one JSON file under the persistent data folder and rewritten atomically on every
// change, so a crash never leaves a half-written file. A file that cannot be read as a store is
// reported in the log, moved aside as "<file>.corrupt" and the store starts empty. Every write
// and delete is a trace event. Owned by the Engine.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class Trace;

class Preferences {
 public:
  Preferences(std::string filePath, Trace& trace);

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

 private:
  using Entry = std::variant<int, float, std::string>;
  void Load();
  void Save();

  std::string path_;
  Trace& trace_;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace engine
