/*
 * Turns a script of timed steps into target observations. Steps are kept per target name, sorted
 * by starting frame, and each observation is worked out afresh from the step in force, the frame
 * number and the seed, so no random state carries over from one frame to the next. Observe and
 * Sample both end in SampleTrack and so answer alike. Observe finds its track through a note
 * cached on the target, which counts only while tracksStamp_ is unchanged: code that adds a track
 * or clears the table must renew the stamp.
 */
#include "platform/ar/ScriptedArTracker.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/ar/ImageTarget.h"
#include "platform/base/Quaternion.h"

namespace engine {

namespace {

// The result seeds the tremble, so changing a constant here changes every scripted tremble.
// std::hash would not do, as its values differ between standard libraries. Bytes are read as
// unsigned so that non-ASCII names hash alike whether or not char is signed.
uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Advances the caller's state and returns a scrambled copy of it, so repeated calls on one state
// give a sequence. The unsigned arithmetic is meant to wrap.
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Uniform in [-1, 1].
float Signed(uint64_t& state) {
  // Keeps the top 53 bits, which a double holds exactly, and scales them by 2 / 2^53: a draw of
  // 2^52 gives 0. Narrowing to float can round the largest draws up to 1.
  return static_cast<float>(static_cast<double>(SplitMix(state) >> 11) * (2.0 / 9007199254740992.0) - 1.0);
}

}  // namespace

uint64_t ScriptedArTracker::NewStamp() {
  // Counting from 1 keeps a stamp from matching the 0 of a fresh note. Relaxed order is enough
  // because only uniqueness matters.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void ScriptedArTracker::Script(TrackingScriptStep step) {
  auto [it, added] = script_.try_emplace(step.target);
  // Only a new name needs a new stamp, to void notes that recorded "no track" for it. More steps
  // on an existing track leave its address, and so the notes, good.
  if (added) tracksStamp_ = NewStamp();
  Track& track = it->second;
  track.nameHash = Fnv1a(step.target);
  // A step goes after those with the same fromFrame, so the one scripted last wins: with steps at
  // 1 and 10, another at 10 lands third, and frame 12 uses it.
  auto at = std::upper_bound(track.steps.begin(), track.steps.end(), step.fromFrame,
                             [](int64_t f, const TrackingScriptStep& s) { return f < s.fromFrame; });
  track.steps.insert(at, std::move(step));
}

void ScriptedArTracker::ScriptFromNextFrame(TrackingScriptStep step) {
  // Replaces whatever fromFrame the caller set.
  step.fromFrame = TrackingFrame() + 1;
  Script(std::move(step));
}

Status ScriptedArTracker::ScriptFromValue(const Value& steps) {
  if (!steps.IsArray()) return Error{"a tracking script is an array of steps"};
  std::vector<TrackingScriptStep> parsed;
  for (size_t i = 0; i < steps.Size(); ++i) {
    const Value& v = steps.AsArray()[i];
    const std::string where = "tracking script step " + std::to_string(i) + ": ";
    if (!v.IsObject()) return Error{where + "expected an object"};
    // Keys left out keep the struct's defaults, such as frame 1 and Tracked.
    TrackingScriptStep s;
    for (const auto& entry : v.AsObject()) {
      // Named references, not a structured binding: the lambda below captures them, which
      // C++20 allows but clang 14 does not yet.
      const std::string& key = entry.first;
      const Value& field = entry.second;
      auto vec = [&](Vector3& out) -> bool {
        if (!field.IsArray() || field.Size() != 3) return false;
        for (const Value& n : field.AsArray()) {
          if (!n.IsNumber()) return false;
        }
        out = {static_cast<float>(field.AsArray()[0].AsNumber()), static_cast<float>(field.AsArray()[1].AsNumber()),
               static_cast<float>(field.AsArray()[2].AsNumber())};
        return true;
      };
      bool ok = true;
      if (key == "target") {
        ok = field.IsString();
        if (ok) s.target = field.AsString();
      } else if (key == "from") {
        ok = field.IsNumber();
        // A fraction is cut off: 10.9 becomes 10.
        if (ok) s.fromFrame = static_cast<int64_t>(field.AsNumber());
      } else if (key == "status") {
        ok = field.IsString() && ParseTrackingStatus(field.AsString(), s.status);
      } else if (key == "position") {
        ok = vec(s.position);
      } else if (key == "euler") {
        ok = vec(s.eulerAngles);
      } else if (key == "velocity") {
        ok = vec(s.velocity);
      } else if (key == "angularVelocity") {
        ok = vec(s.angularVelocity);
      } else if (key == "tremble" || key == "trembleDegrees") {
        ok = field.IsNumber() && field.AsNumber() >= 0;
        if (ok) (key == "tremble" ? s.tremble : s.trembleDegrees) = static_cast<float>(field.AsNumber());
      } else {
        return Error{where + "unknown key \"" + key + "\""};
      }
      if (!ok) return Error{where + "bad value for \"" + key + "\""};
    }
    if (s.target.empty()) return Error{where + "needs a \"target\""};
    parsed.push_back(std::move(s));
  }
  // Reached only when the whole array has parsed, which is what makes the call all or nothing.
  // Array order is kept, so it settles ties between equal "from" frames.
  for (auto& s : parsed) Script(std::move(s));
  return Status::Ok();
}

bool ScriptedArTracker::SampleTrack(const Track& track, int64_t frame, TargetObservation& out) const {
  // The last step that has begun by this frame.
  auto it = std::upper_bound(track.steps.begin(), track.steps.end(), frame,
                             [](int64_t f, const TrackingScriptStep& s) { return f < s.fromFrame; });
  // Before the target's first step there is no observation, and `out` is left untouched.
  if (it == track.steps.begin()) return false;
  const TrackingScriptStep& s = *(it - 1);
  // Frames since the step began, so its first frame reports the scripted pose itself. With
  // fromFrame 10 and a velocity of 2 in x, frame 13 has n = 3 and lies 6 units further on.
  const auto n = static_cast<float>(frame - s.fromFrame);
  out.status = s.status;
  out.position = s.position + s.velocity * n;
  out.eulerAngles = s.eulerAngles + s.angularVelocity * n;
  if (s.tremble > 0 || s.trembleDegrees > 0) {
    uint64_t state = seed_ ^ (track.nameHash * 0x9e3779b97f4a7c15ull) ^ (static_cast<uint64_t>(frame) << 1);
    if (s.tremble > 0) {
      // One draw per statement: the order in which a call's arguments are evaluated is the
      // compiler's choice, and runs must tremble alike whatever built them (z is drawn first,
      // as GCC's right-to-left order did when the draws were arguments).
      const float dz = Signed(state), dy = Signed(state), dx = Signed(state);
      Vector3 dir(dx, dy, dz);
      const float len = dir.Magnitude();
      // A vector this short has no dependable direction, so a fixed axis stands in.
      dir = len > 1e-3f ? dir / len : Vector3::Right();
      // Maps the draw from [-1, 1] to [0, tremble]: 0.5 with a tremble of 2 gives 1.5.
      const float r = (Signed(state) + 1) * 0.5f * s.tremble;
      out.position += dir * r;
    }
    if (s.trembleDegrees > 0) {
      // Goes on from the same state, so switching positional tremble on or off also changes the
      // angles drawn here.
      const float az = Signed(state), ay = Signed(state), ax = Signed(state);
      out.eulerAngles += Vector3(ax, ay, az) * s.trembleDegrees;
    }
  }
  out.eulerAngles = {WrapDegrees(out.eulerAngles.x), WrapDegrees(out.eulerAngles.y), WrapDegrees(out.eulerAngles.z)};
  return true;
}

bool ScriptedArTracker::Sample(const std::string& trackerName, int64_t frame, TargetObservation& out) const {
  auto it = script_.find(trackerName);
  return it != script_.end() && SampleTrack(it->second, frame, out);
}

const ScriptedArTracker::Track* ScriptedArTracker::TrackOf(const ImageTarget& target) {
  ImageTarget::TrackerNote& note = target.trackerNote;
  // The name is compared too, because trackerName is public and may change without a new stamp.
  if (note.tracker == this && note.stamp == tracksStamp_ && note.name == target.trackerName) {
    return static_cast<const Track*>(note.entry);
  }
  auto it = script_.find(target.trackerName);
  note.tracker = this;
  note.stamp = tracksStamp_;
  // A missing track is noted as null, which spares unscripted targets the lookup as well.
  note.entry = it == script_.end() ? nullptr : &it->second;
  note.name = target.trackerName;
  return static_cast<const Track*>(note.entry);
}

bool ScriptedArTracker::Observe(const ImageTarget& target, int64_t frame, TargetObservation& out) {
  const Track* track = TrackOf(target);
  return track && SampleTrack(*track, frame, out);
}

}  // namespace engine
