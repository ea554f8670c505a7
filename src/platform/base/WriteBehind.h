// One file written behind its owner's back: the owner hands over the file's next whole content
// and goes on; a worker thread writes it crash-safe (WriteAllAtomic: temporary file, flush,
// rename, folder flush). Contents handed over while a write runs replace one another, so a
// burst of changes costs one write more, not one per change, and the file on disk is always
// one whole content the owner handed over, never a mix.
//
// Failures are kept for the owner to report on its own thread (TakeError). Wait returns once
// the newest content is on disk; destruction waits too, so nothing handed over is lost when the
// owner ends. The worker starts with the first content.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace engine {

class WriteBehind {
 public:
  explicit WriteBehind(std::string path);
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  const std::string& Path() const { return path_; }
  // The file's next content; returns at once.
  void Submit(std::string content);
  // Blocks until every content handed over is written (or has failed).
  void Wait();
  // The error of the last failed write since the previous call, "" when none failed.
  std::string TakeError();

 private:
  void Run();

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> next_;
  bool writing_ = false;
  bool stop_ = false;
  std::string error_;
  std::thread worker_;
};

}  // namespace engine
