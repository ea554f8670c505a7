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
// A file's size and last change, to tell whether it changed between two looks.
struct FileStamp {
  int64_t size = -1;
  int64_t changedNanos = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of a regular file; a size of -1 when there is none.
FileStamp StampOf(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder with every missing parent; true if it exists afterwards.
bool CreateDirectories(const std::string& path);
// The whole file; an error says why not as a user reads it: "<path>: no such file", "<path>:
// is a folder, not a file", "<path>: permission denied".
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

// The same crash-safe write in two steps, so that the slow part can run off the frame thread:
// Stage writes the bytes to a temporary file beside `path` and flushes them to disk (any
// thread); Commit renames that file over `path`, which costs about as much as opening a file.
// A staged file that is dropped without a commit removes its temporary file, so `path` only
// ever holds the old content or the whole new one. Move-only.
class StagedFile {
 public:
  StagedFile() = default;
  static Result<StagedFile> Stage(std::string path, const uint8_t* data, size_t size);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // The file the content is for ("" when nothing is staged).
  const std::string& Path() const { return path_; }
  bool Staged() const { return !temporary_.empty(); }
  // Renames the temporary file over Path(). With `syncFolder` the folder is flushed too, so
  // the rename itself outlives a crash; without it a crash may undo the rename (the old file
  // stays, whole, and the next start sweeps the temporary file). On failure Path() is
  // untouched and the temporary file removed. Nothing is staged afterwards either way.
  Status Commit(bool syncFolder);
  // Removes the temporary file; nothing is staged afterwards.
  void Discard();

 private:
  std::string path_;
  std::string temporary_;
};

bool Remove(const std::string& path);
// Removes, below `folder` (all its subfolders), the temporary files that WriteAllAtomic of a
// process that no longer runs left behind ("<name>.tmp-<pid>-<n>": a crash between the write
// and the rename). Those of live processes stay. Answers the paths removed.
std::vector<std::string> RemoveStaleTemporaries(const std::string& folder);
// The same for the temporary files of one file only ("<path>.tmp-<pid>-<n>" beside it): for a
// tool that writes `path` into a folder it does not own (the working folder, say), where
// nothing else may be touched. Answers the paths removed.
std::vector<std::string> RemoveStaleTemporariesOf(const std::string& path);
// Moves `path` aside as "<path>.corrupt" (replacing an older one) so that nothing is lost;
// answers where it went.
Result<std::string> MoveAside(const std::string& path);
std::string ParentPath(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace files
}  // namespace engine
