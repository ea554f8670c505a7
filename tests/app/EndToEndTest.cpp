#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TraceKinds.h"
#include "core/TraceKinds.h"
#include "platform/base/Value.h"
#include "support/TestSupport.h"

using engine::Value;

namespace {

// Runs this build's program with arguments and answers its exit code (-1 when it could not run).
int RunGuide(const std::vector<std::string>& args) { return testing_support::RunProgram("apps/guide/guide", args).rc; }

std::vector<Value> ReadTrace(const std::string& path) {
  std::vector<Value> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto v = Value::ParseJson(line, path);
    if (v) events.push_back(std::move(*v));
  }
  return events;
}

std::string Field(const Value& e, const char* key) {
  const Value* v = e.Find(key);
  if (!v) return "";
  if (v->IsString()) return v->AsString();
  if (v->IsNumber() && v->AsNumber() == static_cast<double>(static_cast<long long>(v->AsNumber()))) {
    return std::to_string(static_cast<long long>(v->AsNumber()));
  }
  return v->Dump();
}

double Number(const Value& e, const char* key) {
  const Value* v = e.Find(key);
  return v && v->IsNumber() ? v->AsNumber() : -1;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One step of the road: an event of a kind whose fields match (a value starting with "..."
// matches the field's end).
struct Expected {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string what;
};

bool Matches(const Value& e, const Expected& x) {
  if (Field(e, "kind") != x.kind) return false;
  for (const auto& [k, v] : x.fields) {
    const std::string have = Field(e, k.c_str());
    if (v.rfind("...", 0) == 0 ? !EndsWith(have, v.substr(3)) : have != v) return false;
  }
  return true;
}

class EndToEnd : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
};

// The road of one typical event, played by the program itself over the authored scenes and
// the embedded asset server: every step of it shows in the trace, in order.
TEST_F(EndToEnd, TheRoadOfOneTypicalEventThroughGuideRun) {
  const std::string trace = dir_.File("trace.jsonl");
  ASSERT_EQ(RunGuide({"run", testing_support::SourceDir() + "/content/scenarios/typical-road.json", "--trace", trace}),
            0);
  const std::vector<Value> events = ReadTrace(trace);
  ASSERT_GT(events.size(), 100u);
  for (const auto& e : events) {
    if (Field(e, "kind") == guide_program::kinds::kExpect) {
      EXPECT_EQ(Field(e, "ok"), "true") << Field(e, "step") << ": " << Field(e, "detail");
    }
  }

  const std::string key = "qingxiushan";
  const std::vector<Expected> road = {
      {engine::kinds::kNote, {{"text", "the road of one typical event: the target is in view"}}, "the road begins"},
      // 1. the tracker reports the target found: count, plane, label
      {engine::kinds::kTrackerStatus, {{"target", key}, {"status", "Tracked"}}, "the target is found"},
      {engine::kinds::kLog, {{"text", key + " found"}}, "the handler's found steps"},
      {engine::kinds::kObjectActive, {{"object", "..." + key + "_plane"}, {"active", "true"}}, "the plane shows"},
      {engine::kinds::kObjectActive,
       {{"object", "Canvas/ScenicImage/" + key}, {"active", "true"}},
       "the name label shows"},
      // 2. a tap on the plane
      {engine::kinds::kGestureTap, {{"selection", "..." + key + "_plane"}}, "the recogniser's tap on the plane"},
      {engine::kinds::kAudioPlay, {{"clip", "click"}}, "the click sound"},
      {engine::kinds::kLog, {{"text", "gesture: " + key + "_plane"}}, "the tap handler"},
      {engine::kinds::kLog, {{"text", "ImageTarget/" + key}}, "the selected key"},
      // 3. the panorama opens
      {engine::kinds::kWebViewLoad, {{"url", ".../pano/" + key + "/tour.html"}}, "the panorama page loads"},
      {engine::kinds::kObjectActive, {{"object", "Canvas/QuitButton"}, {"active", "false"}}, "the quit button hides"},
      // 4. the picture, from the cache filled at the first selection
      {engine::kinds::kDownloadStart, {{"url", "...assets/image/" + key + "_image.kq"}}, "the picture fetch"},
      // 5. narration with the guide character
      {engine::kinds::kBroadcast, {{"message", "CheckIsPlayAudioInfo"}}, "the narration check"},
      // 6. single view: controls shown, tracking off
      {engine::kinds::kObjectActive,
       {{"object", "Canvas/SinglePanel/Model"}, {"active", "true"}},
       "the single-view controls"},
      {engine::kinds::kTrackerObjectTracker, {{"active", "false"}}, "tracking off"},
      {engine::kinds::kUiImage,
       {{"object", "Canvas/Picture/ModelImage"}, {"sprite", key + "_image"}},
       "the picture shows"},
      {engine::kinds::kAudioPlay, {{"clip", key}}, "the narration plays"},
      // 7. the model view
      {engine::kinds::kUiPress, {{"control", "Canvas/SinglePanel/Model"}}, "the model control"},
      {engine::kinds::kWebViewDestroy, {}, "the model view replaces the panorama"},
      {engine::kinds::kDownloadStart, {{"url", "...assets/mould/" + key + ".kq"}}, "the model fetch"},
      {engine::kinds::kBroadcast,
       {{"message", "Camera fly to view model"}, {"arg", "2"}},
       "the hand-off to the camera"},
      {guide::kinds::kCameraFly, {{"model", key}}, "the camera flies"},
      {guide::kinds::kCameraArrive, {}, "the camera arrives"},
      {engine::kinds::kGestureDrag, {{"phase", "Started"}}, "a drag on the model"},
      // 8. back
      {engine::kinds::kUiPress, {{"control", "Canvas/CloseModelView"}}, "back"},
      {engine::kinds::kBroadcast, {{"message", "Camera using compeleted"}}, "the camera is released"},
      {engine::kinds::kBroadcast, {{"message", "Stop Camera Tween"}}, "the camera's tweens stop"},
      {engine::kinds::kTrackerObjectTracker, {{"active", "true"}}, "tracking on again"},
      {engine::kinds::kBroadcast, {{"message", "ClearName"}}, "name, picture and narration clear"},
      {engine::kinds::kBroadcast, {{"message", "STOP LOADING ASSETS"}}, "fetches stop"},
  };
  std::map<std::string, size_t> found;
  size_t at = 0;
  for (const auto& x : road) {
    while (at < events.size() && !Matches(events[at], x)) ++at;
    ASSERT_LT(at, events.size()) << "missing, or out of order: " << x.what << " (" << x.kind << ")";
    found[x.what] = at++;
  }

  // The narration ends once, at its moment, whatever its clip: one longer than the model view
  // (speech) is cut by back; a shorter one (the chime of a machine without a synthesiser) has
  // played to its end before.
  const Value& play = events[found["the narration plays"]];
  const Value& back = events[found["back"]];
  const double started = Number(play, "time"), length = Number(play, "length"), backAt = Number(back, "time");
  ASSERT_GT(length, 0);
  size_t stop = found["the narration plays"];
  while (stop < events.size() &&
         !Matches(events[stop],
                  {engine::kinds::kAudioStop, {{"source", "NarrationAudio"}, {"clip", key}}, "the narration stops"})) {
    ++stop;
  }
  ASSERT_LT(stop, events.size()) << "the narration never stops";
  if (started + length < backAt) {
    EXPECT_LT(stop, found["back"]) << "a narration of " << length << " s plays out before back";
    EXPECT_EQ(Field(events[stop], "cut"), "false");
    EXPECT_NEAR(Number(events[stop], "time"), started + length, 0.01 + 1e-6);
  } else {
    EXPECT_GT(stop, found["name, picture and narration clear"]) << "back cuts a narration of " << length << " s";
    EXPECT_EQ(Field(events[stop], "cut"), "true");
    EXPECT_EQ(Number(events[stop], "time"), backAt);
  }
}

// The demo plays from the first launch to the double back-key release that quits, and every
// expectation it writes holds. Its first find comes after the AR scene's start-up picture has
// gone, so that it is seen.
TEST_F(EndToEnd, TheDemoRunsFromFirstLaunchToQuit) {
  const std::string trace = dir_.File("demo.jsonl");
  ASSERT_EQ(RunGuide({"demo", "--trace", trace}), 0);
  const std::vector<Value> events = ReadTrace(trace);
  std::vector<std::string> seen;
  double startupGone = -1, firstFind = -1;
  for (const auto& e : events) {
    const std::string kind = Field(e, "kind");
    if (kind == guide_program::kinds::kExpect) {
      EXPECT_EQ(Field(e, "ok"), "true") << Field(e, "step") << ": " << Field(e, "detail");
    }
    if (kind == engine::kinds::kUiImage && Field(e, "object") == "Canvas/Startup" && Field(e, "enabled") == "false" &&
        startupGone < 0) {
      startupGone = Number(e, "time");
    }
    if (kind == engine::kinds::kTrackerStatus && firstFind < 0 &&
        (Field(e, "status") == "Detected" || Field(e, "status") == "Tracked")) {
      firstFind = Number(e, "time");
    }
    if (kind == engine::kinds::kSceneLoad || kind == engine::kinds::kPermissionRequest ||
        kind == guide::kinds::kCameraFly || kind == engine::kinds::kAppQuit) {
      seen.push_back(kind == engine::kinds::kSceneLoad ? Field(e, "scene") : kind);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Home", engine::kinds::kPermissionRequest, "Scene/main_2018",
                                            guide::kinds::kCameraFly, engine::kinds::kAppQuit}));
  ASSERT_GT(startupGone, 0);
  ASSERT_GT(firstFind, 0);
  EXPECT_GT(firstFind, startupGone + 0.3) << "the first find is hidden by the start-up picture";
}

// A scenario that cannot be read stops the program before it runs, naming the place: a
// misspelt key, broken JSON, a number out of range, numbers that do not fit what they set.
TEST_F(EndToEnd, AMalformedScenarioExitsWithTwo) {
  const char* cases[] = {
      R"({"timeline": [{"do": "tap", "objct": "x"}]})",
      "{\"timeline\": [",
      R"({"timeline": [{"do": "wait", "seconds": 1e400}]})",
      R"({"screen": [1e10, 1080], "timeline": []})",
      R"({"screen": [1920.5, 1080], "timeline": []})",
      R"({"seed": 1e20, "timeline": []})",
      R"({"timeline": [{"do": "tap", "screen": [10, 10], "finger": 1e12}]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const std::string file = dir_.File("bad.json");
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(RunGuide({"run", file}), 2);
  }
}

}  // namespace
