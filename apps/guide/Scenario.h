// A scenario: a scripted run of the app — initial preferences, the permission service's
// answers, which asset server, the frame step, and a timeline of inputs and state dumps. Read
// from a JSON file (docs/scenarios.md is the format's reference); every mistake in the file is
// reported with the file and the place before anything runs.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace guide_program {

// The actions a timeline step may name ("do"); Actions() gives each its name and keys.
enum class Action {
  Wait,
  Note,
  Target,
  Tap,
  Drag,
  Press,
  Toggle,
  BackKey,
  WebviewBack,
  PageMessage,
  Pointer,
  Gui,
  Permissions,
  Dump,
  Expect,
};

struct ScenarioStep {
  double at = 0;                 // seconds of game time after the start
  Action action = Action::Note;  // what the step does
  engine::Value args;            // the step's object, as written (without "do", "at", "after", "comment")
  std::string where;             // "timeline[3] (tap)"
};

struct Scenario {
  std::string source;
  std::string name;
  std::string start = "Home";
  float frameStep = 0.01f;
  int screenWidth = 1920;
  int screenHeight = 1080;
  engine::Value preferences = engine::Value::Object{};
  engine::Value permissions = engine::Value::Object{};
  std::string assets = "embedded";
  bool debug = false;
  double endAfter = 0.5;
  uint32_t seed = 1;
  // "camera": the vision tracker sees this footage (a relative path names a file of the demo
  // city's build folder) instead of the scripted tracker; empty: scripted.
  std::string cameraFootage;
  std::string cameraCalibration;
  double cameraFieldOfView = 60;
  std::vector<ScenarioStep> steps;

  static engine::Result<Scenario> Parse(const engine::Value& doc, const std::string& source);
  static engine::Result<Scenario> Load(const std::string& path);
};

// The one table of the actions: the parser reads the names and keys from it, the runner
// carries a step out by its Action.
struct ActionSpec {
  Action action;
  const char* name;
  std::vector<const char*> required;
  std::vector<const char*> optional;
};
const std::vector<ActionSpec>& Actions();
const ActionSpec& SpecOf(Action action);

// The selectors of "dump" and "expect": exactly one names what is read.
const std::vector<const char*>& Selectors();

}  // namespace guide_program
