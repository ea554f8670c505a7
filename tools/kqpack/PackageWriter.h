// Writes an application package: a zip file whose entries "jar:file://" URLs name (packs go
// under "assets/kq/"). Used by `kqpack package`, by tests and by the demo content build.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Result.h"

namespace kqpack {

struct PackageEntry {
  std::string name;  // "assets/kq/abc.kq"
  engine::Bytes bytes;
};

// Writes `entries` to a new zip at `path` (replacing a file there) through a temporary file.
engine::Status WritePackage(const std::string& path, const std::vector<PackageEntry>& entries);

}  // namespace kqpack
