// The trace: one ordered stream of every effect a user or a peer could observe.
//
// Engine log lines, broadcasts, scene loads, downloads and cache writes, web view operations,
// audio play and stop, permission checks, preference writes, tracker start and stop, quit:
// each is one TraceEvent stamped with the frame and the game time. Tests assert on the events
// kept in memory, a window of the newest ones (kDefaultWindow unless set), so that a long run's
// memory stays bounded; the program streams every event to a file as JSON lines, written out
// once per frame. Owned by the Engine.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Subscription.h"
#include "platform/base/TraceKinds.h"

namespace engine {

struct TraceField {
  std::string key;
  std::string value;
  bool raw = false;  // value is already JSON (a number, an array, true/false)

  TraceField(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  TraceField(std::string k, const char* v) : key(std::move(k)), value(v) {}
  static TraceField Number(std::string k, double v);
  static TraceField Bool(std::string k, bool v);
  static TraceField Raw(std::string k, std::string json);
};

struct TraceEvent {
  uint64_t frame = 0;
  double time = 0;
  std::string kind;
  std::vector<TraceField> fields;

  // The value of a field, or "" when the event has none of that name.
  const std::string& Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  // One JSON object: {"frame":..,"time":..,"kind":..,<fields>}. The envelope's three keys are
  // reserved: no field may be named "frame", "time" or "kind", and no key may come twice.
  std::string ToJson() const;
};

class Trace {
 public:
  using Sink = std::function<void(const TraceEvent&)>;

  void Emit(std::string kind, std::initializer_list<TraceField> fields);
  void Emit(std::string kind, std::vector<TraceField> fields);

  // Events kept in memory: the newest ones, between half the limit and the limit (0: all).
  static constexpr size_t kDefaultWindow = 4096;
  const std::vector<TraceEvent>& Events() const { return events_; }
  void SetRetainLimit(size_t limit) {
    retainLimit_ = limit;
    prepared_ = false;
  }
  void Clear() { events_.clear(); }

  // Called for every event as it happens, until the subscription goes.
  Subscription AddSink(Sink sink) { return sinks_.Add(std::move(sink)); }
  // Writes the events kept in memory, then streams every following event, as one JSON line each
  // to `path`; false if it cannot be opened. So a file opened after the engine started still
  // holds what its start reported (a damaged preference file, swept temporary files). Lines
  // reach the file at Flush (the engine flushes at the end of every frame) and when the trace
  // ends.
  bool WriteJsonLinesTo(const std::string& path);
  void Flush();

  // Queries for tests and tools.
  std::vector<const TraceEvent*> OfKind(std::string_view kind) const;
  const TraceEvent* Last(std::string_view kind) const;
  size_t Count(std::string_view kind, std::string_view key = {}, std::string_view value = {}) const;

  void SetStamp(uint64_t frame, double time) {
    frame_ = frame;
    time_ = time;
  }

 private:
  // Once a bounded window holds this many events, the storage of the whole window is made at
  // once (the event list and the field lists of the events still to come), and the field lists
  // of events that leave it are reused: a steady run stores its events without allocating.
  static constexpr size_t kPrepareAt = 64;
  static constexpr size_t kPreparedFields = 4;
  void PrepareWindow();

  std::vector<TraceEvent> events_;
  std::vector<std::vector<TraceField>> spareFields_;
  HookList<const TraceEvent&> sinks_;
  std::shared_ptr<void> file_;
  Subscription fileSink_;
  size_t retainLimit_ = kDefaultWindow;
  bool prepared_ = false;
  uint64_t frame_ = 0;
  double time_ = 0;
};

// JSON string escaping, shared by everything that writes JSON by hand.
std::string JsonQuote(std::string_view text);

}  // namespace engine
