/*
 * Passes jobs from the pushing threads to one worker through a deque guarded by a mutex. A single
 * condition variable serves pushers, drainers and the worker, so every state change wakes them
 * all.
 */
#include "platform/record/WorkQueue.h"

namespace engine {

// A limit of 0 would make Push wait forever, so it counts as 1.
WorkQueue::WorkQueue(size_t limit) : limit_(limit == 0 ? 1 : limit), thread_([this] { Run(); }) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WorkQueue::Push(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.size() < limit_; });
  jobs_.push_back(std::move(job));
  changed_.notify_all();
}

void WorkQueue::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void WorkQueue::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      // Stopping ends the loop only once the queue is empty.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Set under the same lock as the pop, so Drain cannot take a job in progress for an idle
      // queue.
      busy_ = true;
    }
    changed_.notify_all();
    job();
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace engine
