/*
 * Turns each emitted event into a stamped record, passes it to the sinks and then keeps it in a
 * window in memory. Both Emit overloads end in the one taking a vector, which also trims the
 * window and recycles the field lists of the events that leave it. A JSON lines file is one more
 * sink, fed first with the events already held. The queries scan the window alone, so events
 * trimmed from it are no longer found.
 */
#include "platform/base/Trace.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace engine {

TraceField TraceField::Number(std::string k, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  TraceField f(std::move(k), std::string(buf));
  f.raw = true;
  return f;
}

TraceField TraceField::Bool(std::string k, bool v) {
  TraceField f(std::move(k), v ? "true" : "false");
  f.raw = true;
  return f;
}

TraceField TraceField::Raw(std::string k, std::string json) {
  TraceField f(std::move(k), std::move(json));
  f.raw = true;
  return f;
}

const std::string& TraceEvent::Get(std::string_view key) const {
  // Static, because the caller gets a reference that must outlive this call.
  static const std::string empty;
  for (const auto& f : fields) {
    if (f.key == key) return f.value;
  }
  return empty;
}

bool TraceEvent::Has(std::string_view key) const {
  for (const auto& f : fields) {
    if (f.key == key) return true;
  }
  return false;
}

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string TraceEvent::ToJson() const {
  char head[96];
  std::snprintf(head, sizeof head, "{\"frame\":%llu,\"time\":%.6f,\"kind\":", static_cast<unsigned long long>(frame),
                time);
  std::string out = head;
  out += JsonQuote(kind);
  for (const auto& f : fields) {
    out += ',';
    out += JsonQuote(f.key);
    out += ':';
    out += f.raw ? f.value : JsonQuote(f.value);
  }
  out += '}';
  return out;
}

void Trace::Emit(std::string kind, std::initializer_list<TraceField> fields) {
  std::vector<TraceField> list;
  if (!spareFields_.empty()) {
    list = std::move(spareFields_.back());
    spareFields_.pop_back();
  }
  // Into the spare list's elements: their strings keep their storage.
  list.assign(fields.begin(), fields.end());
  Emit(std::move(kind), std::move(list));
}

void Trace::PrepareWindow() {
  prepared_ = true;
  events_.reserve(retainLimit_);
  // With a limit of 4096 and 64 events held, this makes 4033 lists.
  const size_t lists = retainLimit_ - events_.size() + 1;
  spareFields_.reserve(retainLimit_ + 1);
  while (spareFields_.size() < lists) {
    spareFields_.emplace_back();
    spareFields_.back().reserve(kPreparedFields);
  }
}

void Trace::Emit(std::string kind, std::vector<TraceField> fields) {
  // A field that reuses an envelope key would be read as the envelope's (a JSON reader keeps
  // one value per key).
  assert(std::none_of(fields.begin(), fields.end(),
                      [](const TraceField& f) { return f.key == "frame" || f.key == "time" || f.key == "kind"; }));
  TraceEvent e{frame_, time_, std::move(kind), std::move(fields)};
  // The event is not in events_ yet: one emitted by a sink is stored before it, and a file opened
  // by a sink gets this event once, through the sink it adds.
  sinks_.Call(e);
  if (retainLimit_ != 0 && events_.size() >= retainLimit_) {
    // The older half leaves: turned to the back, its field lists kept for reuse.
    const size_t drop = events_.size() / 2;
    std::rotate(events_.begin(), events_.begin() + static_cast<long>(drop), events_.end());
    for (size_t i = events_.size() - drop; i < events_.size(); ++i) {
      if (spareFields_.size() < retainLimit_) spareFields_.push_back(std::move(events_[i].fields));
    }
    // At a limit of 4096 the 2048 oldest go and 2048 stay, so the moving is paid once in 2048
    // events rather than at each one.
    events_.resize(events_.size() - drop);
  } else if (!prepared_ && retainLimit_ > kPrepareAt && events_.size() >= kPrepareAt) {
    PrepareWindow();
  }
  events_.push_back(std::move(e));
}

bool Trace::WriteJsonLinesTo(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // Shared by file_ and the sink's lambda; the file closes when the last of them lets go.
  std::shared_ptr<std::FILE> file(f, [](std::FILE* p) { std::fclose(p); });
  file_ = file;
  auto write = [file](const TraceEvent& e) {
    const std::string line = e.ToJson();
    std::fwrite(line.data(), 1, line.size(), file.get());
    std::fputc('\n', file.get());
  };
  for (const TraceEvent& e : events_) write(e);
  // Assigning unhooks the sink of a file opened earlier, so one file is streamed at a time.
  fileSink_ = AddSink(write);
  return true;
}

void Trace::Flush() {
  if (file_) std::fflush(static_cast<std::FILE*>(file_.get()));
}

// The pointers reach into events_: the next Emit or Clear can invalidate them.
std::vector<const TraceEvent*> Trace::OfKind(std::string_view kind) const {
  std::vector<const TraceEvent*> out;
  for (const auto& e : events_) {
    if (e.kind == kind) out.push_back(&e);
  }
  return out;
}

const TraceEvent* Trace::Last(std::string_view kind) const {
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (it->kind == kind) return &*it;
  }
  return nullptr;
}

// An empty key counts every event of the kind. Values compare as stored text, so Number 3 matches
// "3", and an event without the field matches an empty value.
size_t Trace::Count(std::string_view kind, std::string_view key, std::string_view value) const {
  size_t n = 0;
  for (const auto& e : events_) {
    if (e.kind != kind) continue;
    if (!key.empty() && e.Get(key) != value) continue;
    ++n;
  }
  return n;
}

}  // namespace engine
