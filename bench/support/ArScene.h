// The AR scene of the benchmarks, made in code: the main camera, the overlay canvas with the
// label holder and the scan tip, the tagged models holder and any number of image targets by
// the scene naming convention (plane, title, label), each scripted to be found from a given
// tracking frame and to tremble there. The 43 scenic spots' keys come first; further targets
// get made-up keys. Made and destroyed by the benchmark, inside its engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ar/ScriptedArTracker.h"
#include "platform/scene/Engine.h"

namespace bench {

// The key of target i: the scenic spots' keys in catalogue order, then "spot<i>".
std::vector<std::string> TargetKeys(int count);

// Builds the scene into `e` (targets found from tracking frame `foundFrom`, trembling by up to
// `tremble` units and 0.5 degrees).
void BuildArScene(engine::Engine& e, engine::ScriptedArTracker& tracker, int targets, int64_t foundFrom = 1,
                  float tremble = 2);

// An engine with the platform services and a scripted tracker, for the AR benchmarks; the
// trace keeps a bounded window and the log keeps no lines, as in a long run.
struct ArBench {
  explicit ArBench(const std::string& dataFolder, uint64_t seed = 3);
  ~ArBench();
  std::unique_ptr<engine::Engine> engine;
  engine::ScriptedArTracker* tracker = nullptr;
};

}  // namespace bench
