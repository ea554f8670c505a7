// The fast path of JSON reading: a single pass over well-formed text straight into a Value.
//
// It gives exactly the Value that the general reader (Value::ParseJson's library parser) gives
// for the same text: members in authored order, a repeated key keeping its first place and its
// last value, integers converted through 64 bits as the library converts them, other numbers
// correctly rounded. It reports no errors: for anything it does not accept (malformed text,
// invalid UTF-8, a number out of range, an unusual escape) it answers nothing, and the general
// reader decides and names the place. Nesting depth is checked before either runs.
//
// A free function of Value::ParseJson; nothing else calls it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/Value.h"

namespace engine {

std::optional<Value> ParseWellFormedJson(std::string_view text);

}  // namespace engine
