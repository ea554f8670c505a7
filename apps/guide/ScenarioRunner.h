// Plays a scenario on an AppHost: applies the initial preferences and permission answers,
// starts the scene, runs frames on the simulated clock and carries out every timeline step at
// its time, writing dumps and expectations into the trace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AppHost.h"
#include "Scenario.h"

namespace guide_program {

// The host's options a scenario asks for: its asset server, frame step, screen, seed and
// camera (footage named in the demo city's folder). The program and the tests play scenarios
// on hosts made so.
AppOptions HostOptionsFor(const Scenario& scenario);

class ScenarioRunner {
 public:
  ScenarioRunner(AppHost& host, const Scenario& scenario);

  // Runs to the end (the last step plus the scenario's end time, or until the app quits).
  // Ok when every step could be carried out and every expectation held; otherwise the error
  // lists what failed.
  engine::Status Run();

  int FailedExpectations() const { return failedExpectations_; }
  int FailedSteps() const { return failedSteps_; }

 private:
  struct Later {
    uint64_t frame;
    std::function<void()> fn;
  };
  void Apply(const ScenarioStep& step);
  // A tap or a drag: touches of a finger at screen points or on objects.
  void Touch(const ScenarioStep& step);
  // The screen point of [x, y], of an object's name or of {"object": name}; none (the step
  // failed) when it is not on the screen.
  std::optional<engine::Vector2> ScreenPointOf(const ScenarioStep& step, const engine::Value& where);
  void Fail(const ScenarioStep& step, const std::string& why);
  void After(int frames, std::function<void()> fn);
  void RunDue();
  engine::Status ApplyPermissions(const engine::Value& answers, const std::string& where);

  AppHost& host_;
  const Scenario& scenario_;
  std::vector<Later> later_;
  std::vector<std::string> failures_;
  int failedExpectations_ = 0;
  int failedSteps_ = 0;
};

}  // namespace guide_program
