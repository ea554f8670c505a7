// File system operations the app and the engine need: existence checks, folders, whole-file
// reads and crash-safe whole-file writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace engine {

using Bytes = std::vector<uint8_t>;

namespace files {

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder with every missing parent; true if it exists afterwards.
bool CreateDirectories(const std::string& path);
Result<Bytes> ReadAll(const std::string& path);
Result<std::string> ReadText(const std::string& path);
// Writes the whole file so that a crash or a full disk never leaves a partial file at `path`:
// the bytes go to a temporary file in the same folder, are flushed to disk, and the temporary
// file is renamed over `path`. On failure `path` is untouched and the temporary file removed.
Status WriteAllAtomic(const std::string& path, const uint8_t* data, size_t size);
inline Status WriteAllAtomic(const std::string& path, const Bytes& bytes) {
  return WriteAllAtomic(path, bytes.data(), bytes.size());
}
Status WriteAllAtomic(const std::string& path, const std::string& text);
bool Remove(const std::string& path);
// Removes, below `folder` (all its subfolders), the temporary files that WriteAllAtomic of a
// process that no longer runs left behind ("<name>.tmp-<pid>-<n>": a crash between the write
// and the rename). Those of live processes stay. Answers the paths removed.
std::vector<std::string> RemoveStaleTemporaries(const std::string& folder);
// Moves `path` aside as "<path>.corrupt" (replacing an older one) so that nothing is lost.
bool MoveAside(const std::string& path);
std::string ParentPath(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace files
}  // namespace engine
