// Reading the enum fields of the free-look components from scene files.
//
// An enum field is authored as its name ("CAM_FLYMODE", "WALK") or as its number (0, 1). The
// FieldCodec specialisations next to each enum call DecodeEnum with the enum's table of names.
// Header only; nothing to own.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "platform/scene/ComponentRegistry.h"

namespace guide {

template <class E, size_t N>
E DecodeEnum(const engine::Value& v, engine::LoadContext& ctx, const std::pair<std::string_view, E> (&names)[N]) {
  if (v.IsString()) {
    for (const auto& [name, value] : names) {
      if (name == v.AsString()) return value;
    }
  } else if (v.IsNumber()) {
    for (const auto& [name, value] : names) {
      if (static_cast<double>(static_cast<int>(value)) == v.AsNumber()) return value;
    }
  }
  std::string allowed;
  for (const auto& [name, value] : names) allowed += (allowed.empty() ? "" : ", ") + std::string(name);
  ctx.Fail("expected one of " + allowed);
}

}  // namespace guide
