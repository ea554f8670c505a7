// Timed tasks: C++20 coroutines owned by a component and resumed by the engine's frame loop.
//
//   Task Blink::Run() {
//     for (;;) { Toggle(); co_await Wait(0.5f); }
//   }
//   ... StartTask(Run());
//
// A task starts eagerly: StartTask runs it up to its first wait before returning. It then
// resumes on the main thread in the task phase of the frame in which its wait has ended
// (Wait, NextFrame, or an awaited external completion such as a download), or at the end of the
// frame (EndOfFrame). A task ends when its body returns, when it is stopped through its handle
// or with its component's StopAllTasks, when its component is destroyed, and when its object
// becomes inactive. A task that stops itself (directly or through a call it makes) runs on to
// its next wait and ends there.
//
// Tasks are created by coroutine functions returning Task; the TaskScheduler (owned by the
// Engine) owns every started task. A Task value that is never started is destroyed unrun.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/Coroutine.h"
#include "platform/base/SlotPool.h"

namespace engine {

class Component;
class TaskScheduler;

// Something a task can wait for that completes outside the frame loop (a download). The engine
// polls Done() on the main thread in the task phase; implementations must only flip it there.
class Completion {
 public:
  virtual ~Completion() = default;
  virtual bool Done() const = 0;
};

class Task {
 public:
  struct promise_type {
    TaskScheduler* scheduler = nullptr;
    uint32_t slot = 0;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    // Coroutine frames come from the shared block pool, so starting a task in steady state does not
    // reach the general-purpose heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
  };

  Task() = default;
  Task(Task&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  Task& operator=(Task&& o) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task();

  // Hands the coroutine over to the scheduler; the Task is empty afterwards.
  std::coroutine_handle<promise_type> Release() {
    auto h = handle_;
    handle_ = nullptr;
    return h;
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

// The tasks of one owner, linked through the scheduler's slots in slot order: ending all tasks
// of a component costs what the component has, not what the scheduler holds. Each Component
// carries one; only the TaskScheduler reads or writes it.
struct TaskList {
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t first = kNone;
};

// A weak handle to a started task; it reads as not running once the task has ended.
struct TaskHandle {
  uint32_t slot = 0;
  uint32_t generation = 0;  // 0: no task
  explicit operator bool() const { return generation != 0; }
};

namespace detail {
enum class WaitKind : uint8_t { None, Time, NextFrame, EndOfFrame, Completion };

struct WaitAwaiter {
  WaitKind kind;
  int64_t micros = 0;
  std::shared_ptr<const Completion> completion;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) const;
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resume once `seconds` of game time have passed (in the first frame at or after that time).
detail::WaitAwaiter Wait(float seconds);
// Resume in the task phase of the next frame.
detail::WaitAwaiter NextFrame();
// Resume at the end of this frame, after the immediate-mode GUI and before deferred destroys.
detail::WaitAwaiter EndOfFrame();
// Resume in the task phase of the frame in which `completion` reports done.
detail::WaitAwaiter Until(std::shared_ptr<const Completion> completion);

// Owns all started tasks of one engine and resumes them at the points of the frame.
class TaskScheduler {
 public:
  TaskScheduler();
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Starts `task` for `owner` and runs it up to its first wait. The handle is empty when the
  // task finished within this call.
  TaskHandle Start(Component* owner, Task task);
  void Stop(TaskHandle handle);
  void StopAll(Component* owner);
  bool IsRunning(TaskHandle handle) const;
  size_t RunningCount() const { return slots_.UsedCount(); }
  size_t RunningCount(const Component* owner) const;

  // Frame points, called by the Engine.
  void SetClock(int64_t nowMicros, uint64_t frame) {
    now_ = nowMicros;
    frame_ = frame;
  }
  void RunReady();
  void RunEndOfFrame();
  void Clear();

  // Used by the awaiters.
  void Park(uint32_t slot, detail::WaitKind kind, int64_t micros, std::shared_ptr<const Completion> c);

 private:
  struct Slot {
    std::coroutine_handle<Task::promise_type> handle;
    Component* owner = nullptr;
    // Neighbours in the owner's TaskList.
    uint32_t prevOfOwner = TaskList::kNone;
    uint32_t nextOfOwner = TaskList::kNone;
    bool running = false;
    bool stopRequested = false;
    detail::WaitKind kind = detail::WaitKind::None;
    int64_t resumeAt = 0;
    uint64_t parkedFrame = 0;
    std::shared_ptr<const Completion> completion;
  };
  struct Entry {
    uint32_t slot;
    uint32_t generation;
  };

  void Resume(uint32_t slot);
  void Release(uint32_t slot);
  bool Ready(const Slot& s) const;
  void Link(uint32_t slot);
  void Unlink(uint32_t slot);
  // Whether the entry still names the task it was made for.
  bool Current(Entry e) const { return slots_.Holds(e.slot, e.generation); }

  SlotPool<Slot> slots_;
  std::vector<Entry> waiting_;
  std::vector<Entry> scratch_;
  std::vector<Entry> endOfFrame_;
  std::vector<Entry> endScratch_;
  int64_t now_ = 0;
  uint64_t frame_ = 0;
};

}  // namespace engine
