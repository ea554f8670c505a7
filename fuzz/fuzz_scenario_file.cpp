// libFuzzer target: a scenario file from arbitrary bytes, read as `guide run` reads it (the
// JSON parsed, every key, step and argument checked). A broken file must come back as an error
// naming the place, never a crash; one that reads must hold only steps of known actions in
// time order.
//
//   cmake --preset fuzz && cmake --build --preset fuzz -j4
//   mkdir -p /tmp/found && build/fuzz/fuzz/fuzz_scenario_file -max_total_time=300 /tmp/found fuzz/corpus/scenario_file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Scenario.h"
#include "platform/base/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = engine::Value::ParseJson(text, "fuzz.json");
  if (!doc) return 0;
  auto scenario = guide_program::Scenario::Parse(*doc, "fuzz.json");
  if (!scenario) return 0;
  double last = 0;
  for (const auto& step : scenario->steps) {
    bool known = false;
    for (const auto& a : guide_program::Actions()) known = known || step.action == a.action;
    if (!known || step.at < last || !step.args.IsObject()) std::abort();
    last = step.at;
  }
  return 0;
}
