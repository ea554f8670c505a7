/*
 * Keeps typed values in a map in memory and mirrors them to a JSON file. The constructor reads the
 * file once; from then on the getters and setters touch only the map, and each change emits a
 * trace event and marks the store dirty. Persist turns a dirty store into text and gives it to the
 * writer, while Flush also waits for the writer and reports its error.
 */
#include "platform/scene/Preferences.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Trace.h"
#include "platform/base/WriteBehind.h"

namespace engine {

// File format: {"format":"guide-preferences","version":1,"entries":{"key":{"int":1},...}}
Preferences::Preferences(std::string filePath, Trace& trace)
    : path_(std::move(filePath)), trace_(trace), writer_(std::make_unique<WriteBehind>(path_)) {
  Load();
}

// Runs before the members are destroyed, so the writer still exists to take the last changes.
Preferences::~Preferences() { Flush(); }

// Each kind of damage ends up in `problem` and is handled once at the end, so the store holds
// either the whole file or nothing.
void Preferences::Load() {
  // No file is the normal first run: an empty store, with no error and no event.
  if (!files::FileExists(path_)) return;
  auto text = files::ReadText(path_);
  std::string problem;
  if (!text) {
    problem = text.error();
  } else {
    try {
      const auto j = nlohmann::json::parse(*text);
      if (!j.is_object() || j.value("format", "") != "guide-preferences" || !j.contains("entries") ||
          !j["entries"].is_object()) {
        problem = "not a preference file";
      } else if (!j.contains("version")) {
        // Read as corrupt like a wrong version: a file that says no version is none we wrote.
        problem = "no version";
      } else if (j.at("version") != 1) {
        problem = "unknown version " + j.at("version").dump();
      } else {
        for (const auto& [key, v] : j["entries"].items()) {
          // The range test comes before get<int>, which would narrow silently: {"int":2147483648}
          // is one above the largest int, matches no branch and counts as a bad entry.
          if (v.contains("int") && v["int"].is_number_integer() && v["int"] >= std::numeric_limits<int>::min() &&
              v["int"] <= std::numeric_limits<int>::max()) {
            entries_[key] = v["int"].get<int>();
          } else if (v.contains("float") && v["float"].is_number()) {
            entries_[key] = v["float"].get<float>();
          } else if (v.contains("string") && v["string"].is_string()) {
            entries_[key] = v["string"].get<std::string>();
          } else {
            problem = "bad entry \"" + key + "\"";
            break;
          }
        }
      }
    } catch (const std::exception& e) {
      // "[json.exception.parse_error.101] parse error at line 1, ...": the reader's own tag
      // tells a user nothing.
      problem = e.what();
      // rfind with position 0 looks only at the start of the text, so a message without the tag
      // stays whole.
      if (problem.rfind("[json.", 0) == 0 && problem.find("] ") != std::string::npos) {
        problem = problem.substr(problem.find("] ") + 2);
      }
    }
  }
  if (!problem.empty()) {
    // Drops the entries read before the bad one too. dirty_ stays false, so nothing is written
    // until the first change.
    entries_.clear();
    // The damaged file is kept for whoever wants to look at it (or mend it by hand); the store
    // starts empty, so the app asks again what it had stored (the consent, say).
    auto aside = files::MoveAside(path_);
    const std::string movedTo = aside ? *aside : "";
    LogError("preferences: " + path_ + " is damaged (" + problem + "); the store starts empty" +
             (aside ? ", the file is kept as " + movedTo : " and the file stays where it is: " + aside.error()));
    trace_.Emit(kinds::kPrefsCorrupt,
                {TraceField("file", path_), TraceField("reason", problem), TraceField("movedTo", movedTo)});
  }
}

void Preferences::Persist() {
  // Comes before the dirty test, so that a failed write is reported even in a frame without
  // changes.
  ReportWriteError();
  if (!dirty_) return;
  dirty_ = false;
  nlohmann::ordered_json j;
  j["format"] = "guide-preferences";
  j["version"] = 1;
  auto& e = j["entries"] = nlohmann::ordered_json::object();
  // The tag records the type, which Load needs to restore the same variant. A float is widened to
  // double: 0.1f is written as 0.10000000149011612 and reads back as the same float.
  for (const auto& [key, v] : entries_) {
    if (const int* i = std::get_if<int>(&v)) e[key] = {{"int", *i}};
    if (const float* f = std::get_if<float>(&v)) e[key] = {{"float", *f}};
    if (const std::string* s = std::get_if<std::string>(&v)) e[key] = {{"string", *s}};
  }
  const std::string dir = files::ParentPath(path_);
  if (!dir.empty() && !files::DirectoryExists(dir)) files::CreateDirectories(dir);
  writer_->Submit(j.dump(2) + "\n");
}

void Preferences::Flush() {
  Persist();
  writer_->Wait();
  // The report inside Persist ran before this write was finished, so its outcome has to be asked
  // for here.
  ReportWriteError();
}

void Preferences::ReportWriteError() {
  if (const std::string why = writer_->TakeError(); !why.empty()) LogError("preferences: " + why);
}

bool Preferences::HasKey(std::string_view key) const { return entries_.find(key) != entries_.end(); }

// The getters do not convert: after SetInt("volume", 1), GetFloat("volume") returns its fallback
// although HasKey is true.
int Preferences::GetInt(std::string_view key, int fallback) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return fallback;
  if (const int* i = std::get_if<int>(&it->second)) return *i;
  return fallback;
}

float Preferences::GetFloat(std::string_view key, float fallback) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return fallback;
  if (const float* f = std::get_if<float>(&it->second)) return *f;
  return fallback;
}

std::string Preferences::GetString(std::string_view key, std::string fallback) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return fallback;
  if (const std::string* s = std::get_if<std::string>(&it->second)) return *s;
  return fallback;
}

void Preferences::SetInt(std::string_view key, int value) {
  entries_[std::string(key)] = value;
  trace_.Emit(kinds::kPrefWrite, {TraceField("key", std::string(key)), TraceField::Number("value", value)});
  Changed();
}

void Preferences::SetFloat(std::string_view key, float value) {
  entries_[std::string(key)] = value;
  trace_.Emit(kinds::kPrefWrite, {TraceField("key", std::string(key)), TraceField::Number("value", value)});
  Changed();
}

void Preferences::SetString(std::string_view key, std::string value) {
  // Traced before the move below, which leaves `value` unspecified.
  trace_.Emit(kinds::kPrefWrite, {TraceField("key", std::string(key)), TraceField("value", value)});
  entries_[std::string(key)] = std::move(value);
  Changed();
}

void Preferences::DeleteKey(std::string_view key) {
  auto it = entries_.find(key);
  // Deleting an absent key emits no event and causes no write.
  if (it == entries_.end()) return;
  entries_.erase(it);
  trace_.Emit(kinds::kPrefDelete, {TraceField("key", std::string(key))});
  Changed();
}

void Preferences::DeleteAll() {
  entries_.clear();
  trace_.Emit(kinds::kPrefDelete, {TraceField("key", "*")});
  Changed();
}

}  // namespace engine
