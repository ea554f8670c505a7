/*
 * Reads files whole, replaces them in one step and clears up after writers that died. Stage puts
 * the new content in a temporary file beside the target and Commit renames it over the target, so
 * a reader of the path finds the old content or the new, not a mixture. A StagedFile that is never
 * committed deletes its temporary when destroyed. The temporary's name carries the writer's
 * process id, which the RemoveStale functions read back to spare files of processes still running.
 */
#include "platform/base/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

namespace engine::files {

namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  // A missing path, a folder or a device gives the default stamp; a link is followed to its
  // target.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // Whole seconds are widened to 64 bits before they are multiplied into nanoseconds, which would
  // overflow a narrower type.
  return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool CreateDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // Asks for the state afterwards, because create_directories also answers false when the folder
  // was already there.
  return DirectoryExists(path);
}

namespace {

// What a failed open or read says to a user: "no such file" rather than a stream's silence.
std::string Why(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "no such file";
    case EISDIR:
      return "is a folder, not a file";
    case EACCES:
    case EPERM:
      return "permission denied";
    default:
      return std::string("cannot be read: ") + std::strerror(error);
  }
}

// The whole content of a file into `out` (any container of bytes), or why not.
template <typename Buffer>
Status ReadInto(const std::string& path, Buffer& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{path + ": " + Why(errno)};
  struct stat st {};
  // Opening a folder for reading succeeds on POSIX systems, so it is caught here. If fstat fails,
  // the zeroed `st` skips this branch and the reserve below.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Error{path + ": " + Why(EISDIR)};
  }
  // The size is only a hint for the buffer. The loop reads until the end, so a file that grows
  // meanwhile, or reports size 0 as those in /proc do, is still read in full.
  if (st.st_size > 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  char chunk[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the call before any byte arrived; the read is tried again.
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return Error{path + ": " + Why(error)};
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return Status::Ok();
}

}  // namespace

Result<Bytes> ReadAll(const std::string& path) {
  Bytes bytes;
  if (auto st = ReadInto(path, bytes); !st) return Error{st.error()};
  return bytes;
}

Result<std::string> ReadText(const std::string& path) {
  std::string text;
  if (auto st = ReadInto(path, text); !st) return Error{st.error()};
  return text;
}

namespace {

void SyncFolderOf(const std::string& path) {
  const std::string dir = ParentPath(path);
  // A rename is an entry in the folder, so the folder needs its own flush to keep it through a
  // power loss. A bare file name has no parent and means the current folder. Failures are not
  // reported.
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

Result<StagedFile> StagedFile::Stage(std::string path, const uint8_t* data, size_t size) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // The temporary lies in the target's folder because rename cannot cross file systems. WriterOf
  // parses this form, for example "a.json.tmp-4321-77", so the two must change together.
  std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000007ULL);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error{path + ": cannot create a temporary file: " + std::strerror(errno)};
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from `done`. With size 0 it does
  // not run and the file stays empty.
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return Error{path + ": write failed: " + why};
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return Error{path + ": flush failed: " + why};
  }
  StagedFile staged;
  staged.path_ = std::move(path);
  staged.temporary_ = std::move(tmp);
  return staged;
}

// Empties the source's temporary name, so that only one object will delete or commit the file.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // Deletes the temporary this object still holds before its name is overwritten; the
    // self-assignment test keeps that from destroying the very file being moved.
    Discard();
    path_ = std::move(other.path_);
    temporary_ = std::exchange(other.temporary_, {});
  }
  return *this;
}

StagedFile::~StagedFile() { Discard(); }

// An empty name means nothing is staged, which makes a second call harmless.
void StagedFile::Discard() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

Status StagedFile::Commit(bool syncFolder) {
  if (temporary_.empty()) return Error{path_ + ": nothing staged"};
  // Gives the name up before renaming: whatever happens next, the destructor has nothing to
  // delete, and a second Commit reports "nothing staged".
  const std::string tmp = std::exchange(temporary_, {});
  if (::rename(tmp.c_str(), path_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return Error{path_ + ": rename failed: " + why};
  }
  if (syncFolder) SyncFolderOf(path_);
  return Status::Ok();
}

Status WriteAllAtomic(const std::string& path, const uint8_t* data, size_t size) {
  auto staged = StagedFile::Stage(path, data, size);
  if (!staged) return Error{staged.error()};
  return staged->Commit(true);
}

Status WriteAllAtomic(const std::string& path, const std::string& text) {
  return WriteAllAtomic(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool Remove(const std::string& path) {
  std::error_code ec;
  return fs::remove(path, ec);
}

namespace {

// The process id of a temporary file's name "<name>.tmp-<pid>-<n>", or 0 for any other name.
pid_t WriterOf(const std::string& fileName) {
  // Searches from the right, as the target's own name may contain ".tmp-" too.
  const size_t at = fileName.rfind(".tmp-");
  if (at == std::string::npos || at == 0) return 0;
  const std::string rest = fileName.substr(at + 5);
  const size_t dash = rest.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size()) return 0;
  auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
  const std::string pid = rest.substr(0, dash), n = rest.substr(dash + 1);
  // Nine digits at most keep the number within a 32-bit pid_t and stop stol from throwing.
  if (!digits(pid) || !digits(n) || pid.size() > 9) return 0;
  return static_cast<pid_t>(std::stol(pid));
}

// Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists under
// another user. The id must be positive, as kill gives 0 and negative numbers other meanings;
// Stale checks that first.
bool Running(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

// A temporary file of a whole-file write whose process no longer runs.
bool Stale(const fs::path& file) {
  const pid_t writer = WriterOf(file.filename().string());
  return writer > 0 && !Running(writer);
}

// Removed after the walk that found them: the folder does not change under the iterator.
std::vector<std::string> RemoveEach(const std::vector<fs::path>& stale) {
  std::vector<std::string> removed;
  for (const fs::path& p : stale) {
    std::error_code rc;
    if (fs::remove(p, rc)) removed.push_back(p.string());
  }
  return removed;
}

}  // namespace

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder) {
  std::vector<fs::path> stale;
  std::error_code ec;
  // A folder that cannot be opened sets `ec`, the loop does not run and the result is empty.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && Stale(it->path())) stale.push_back(it->path());
  }
  return RemoveEach(stale);
}

std::vector<std::string> RemoveStaleTemporariesOf(const std::string& path) {
  const fs::path file(path);
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  // Looks only in the file's own folder: for "a.json" names must begin with "a.json.tmp-", so
  // other files' temporaries stay.
  const std::string prefix = file.filename().string() + ".tmp-";
  std::vector<fs::path> stale;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0 && it->is_regular_file(ec) && Stale(it->path())) stale.push_back(it->path());
  }
  return RemoveEach(stale);
}

Result<std::string> MoveAside(const std::string& path) {
  const std::string aside = path + ".corrupt";
  std::error_code ec;
  // The rename replaces an earlier ".corrupt" file, so only the latest one is kept.
  fs::rename(path, aside, ec);
  if (ec) return Error{path + " cannot be moved aside to " + aside + ": " + ec.message()};
  return aside;
}

std::string ParentPath(const std::string& path) { return fs::path(path).parent_path().string(); }

// Plain joining of text: a `b` that starts with '/' does not replace `a`, as it would with the
// filesystem library's operator.
std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace engine::files
