/*
 * Passes content from the owner's thread to one worker through a single slot, next_, guarded by
 * mutex_. Submit fills the slot, Run empties it and writes the file, and Wait sleeps until the
 * slot is empty and writing_ is false. Both sides sleep on the same condition variable, hence
 * notify_all.
 */
#include "platform/base/WriteBehind.h"

#include <utility>

#include "platform/base/Files.h"

namespace engine {

WriteBehind::WriteBehind(std::string path) : path_(std::move(path)) {}

WriteBehind::~WriteBehind() {
  Wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void WriteBehind::Submit(std::string content) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = std::move(content);
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
}

void WriteBehind::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !next_ && !writing_; });
}

std::string WriteBehind::TakeError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(error_, {});
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || next_; });
    if (!next_) return;  // stopping, and everything is written
    std::string content = std::move(*next_);
    next_.reset();
    writing_ = true;
    // Unlocked so that Submit can replace next_ during the write; writing_ keeps Wait blocked
    // meanwhile.
    lock.unlock();
    const Status written = files::WriteAllAtomic(path_, content);
    lock.lock();
    writing_ = false;
    // A later success leaves an older error in place until TakeError collects it.
    if (!written) error_ = written.error();
    changed_.notify_all();
  }
}

}  // namespace engine
