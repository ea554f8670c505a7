// One worker thread that runs jobs in the order they were queued: the recorder's way of
// keeping encoding and file writing off the frame thread. The queue holds at most `limit`
// jobs; queuing into a full one waits, so a slow encoder slows the run rather than filling
// memory. A job's failure is a value it keeps itself; no exception leaves a job. Made and
// destroyed by the recorder; destruction runs what is queued and joins the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace engine {

class WorkQueue {
 public:
  explicit WorkQueue(size_t limit);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void Push(std::function<void()> job);
  // Waits until every queued job has run.
  void Drain();

 private:
  void Run();
  size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace engine
