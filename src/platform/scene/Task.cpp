/*
 * Runs coroutine tasks from a pool of slots, each used slot owning one coroutine frame. Start
 * takes the frame out of a Task and resumes it at once; a co_await on a wait lands in Park, which
 * records the wait in the slot and queues an entry of slot and generation. RunReady and
 * RunEndOfFrame later go through those queues and resume what is due, judged by the time and frame
 * last given to SetClock. Slots are also linked per owner, so StopAll visits just that owner's
 * tasks.
 */
#include "platform/scene/Task.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "platform/base/BlockPool.h"
#include "platform/base/Log.h"
#include "platform/scene/Component.h"

namespace engine {

namespace {

int64_t ToMicros(float seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  // Rounds, since a float can lie just below the decimal it was written as: 0.7f times 1e6 is
  // about 699999.99, which becomes 700000 where truncation would give 699999.
  return static_cast<int64_t>(std::llround(static_cast<double>(seconds) * 1e6));
}

}  // namespace

void* Task::promise_type::operator new(std::size_t size) { return BlockPool::Shared().Allocate(size); }
void Task::promise_type::operator delete(void* p, std::size_t size) { BlockPool::Shared().Free(p, size); }

void Task::promise_type::unhandled_exception() {
  // A task that throws ends; the app keeps running.
  try {
    // Rethrown to learn its type. Returning normally from here takes the coroutine to its final
    // suspend point, so done() turns true and Resume frees the slot.
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    LogError(std::string("task ended by an exception: ") + e.what());
  } catch (...) {
    LogError("task ended by an exception");
  }
}

Task& Task::operator=(Task&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_.destroy();
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

Task::~Task() {
  if (handle_) handle_.destroy();
}

namespace detail {
void WaitAwaiter::await_suspend(std::coroutine_handle<Task::promise_type> h) const {
  auto& p = h.promise();
  assert(p.scheduler && "a Task must be started with StartTask before it can wait");
  p.scheduler->Park(p.slot, kind, micros, completion);
}
}  // namespace detail

detail::WaitAwaiter Wait(float seconds) { return {detail::WaitKind::Time, ToMicros(seconds), nullptr}; }
detail::WaitAwaiter NextFrame() { return {detail::WaitKind::NextFrame, 0, nullptr}; }
detail::WaitAwaiter EndOfFrame() { return {detail::WaitKind::EndOfFrame, 0, nullptr}; }
detail::WaitAwaiter Until(std::shared_ptr<const Completion> completion) {
  return {detail::WaitKind::Completion, 0, std::move(completion)};
}

TaskScheduler::TaskScheduler() {
  slots_.Reserve(64);
  waiting_.reserve(64);
  scratch_.reserve(64);
}

TaskScheduler::~TaskScheduler() { Clear(); }

void TaskScheduler::Clear() {
  for (uint32_t i = 0; i < slots_.Size(); ++i) {
    if (slots_.IsUsed(i) && !slots_[i].running) Release(i);
  }
  waiting_.clear();
  endOfFrame_.clear();
}

// Inserts the slot before the first linked one with a higher index: with 2 and 7 linked, slot 5
// gets 2 as its previous and 7 as its next.
void TaskScheduler::Link(uint32_t slot) {
  Slot& s = slots_[slot];
  s.prevOfOwner = s.nextOfOwner = TaskList::kNone;
  if (!s.owner) return;
  // In slot order, as a scan of every slot would meet them; an owner holds few tasks.
  uint32_t& first = s.owner->tasks_.first;
  uint32_t prev = TaskList::kNone;
  uint32_t next = first;
  while (next != TaskList::kNone && next < slot) {
    prev = next;
    next = slots_[next].nextOfOwner;
  }
  s.prevOfOwner = prev;
  s.nextOfOwner = next;
  if (prev == TaskList::kNone) {
    first = slot;
  } else {
    slots_[prev].nextOfOwner = slot;
  }
  if (next != TaskList::kNone) slots_[next].prevOfOwner = slot;
}

void TaskScheduler::Unlink(uint32_t slot) {
  Slot& s = slots_[slot];
  if (!s.owner) return;
  if (s.prevOfOwner == TaskList::kNone) {
    s.owner->tasks_.first = s.nextOfOwner;
  } else {
    slots_[s.prevOfOwner].nextOfOwner = s.nextOfOwner;
  }
  if (s.nextOfOwner != TaskList::kNone) slots_[s.nextOfOwner].prevOfOwner = s.prevOfOwner;
  s.prevOfOwner = s.nextOfOwner = TaskList::kNone;
}

TaskHandle TaskScheduler::Start(Component* owner, Task task) {
  auto h = task.Release();
  if (!h) return {};
  const uint32_t slot = slots_.Acquire();
  Slot& s = slots_[slot];
  s.handle = h;
  s.owner = owner;
  s.running = false;
  s.stopRequested = false;
  s.kind = detail::WaitKind::None;
  s.completion.reset();
  Link(slot);
  h.promise().scheduler = this;
  h.promise().slot = slot;
  const TaskHandle handle{slot, slots_.Generation(slot)};
  // The task may finish or stop itself in here, which releases the slot. The handle is therefore
  // taken before this call, so that IsRunning can tell afterwards whether the slot still holds
  // this task.
  Resume(slot);
  return IsRunning(handle) ? handle : TaskHandle{};
}

// Runs inside Resume's call to resume(), while the slot still counts as running. If a stop was
// requested, the entry is queued all the same; Resume then releases the slot and Current rejects
// the entry later.
void TaskScheduler::Park(uint32_t slot, detail::WaitKind kind, int64_t micros, std::shared_ptr<const Completion> c) {
  Slot& s = slots_[slot];
  s.kind = kind;
  s.resumeAt = now_ + micros;
  s.parkedFrame = frame_;
  s.completion = std::move(c);
  const Entry e{slot, slots_.Generation(slot)};
  if (kind == detail::WaitKind::EndOfFrame) {
    endOfFrame_.push_back(e);
  } else {
    waiting_.push_back(e);
  }
}

void TaskScheduler::Resume(uint32_t slot) {
  {
    Slot& s = slots_[slot];
    s.running = true;
    s.kind = detail::WaitKind::None;
    s.completion.reset();
  }
  slots_[slot].handle.resume();
  // The pool may have grown while the task ran (it can start tasks): index again.
  Slot& s = slots_[slot];
  s.running = false;
  // A finished frame stays suspended at its final suspend point, so done() can still be read. A
  // stop requested during the run takes effect here, once the body has reached a wait.
  if (s.handle.done() || s.stopRequested) Release(slot);
}

void TaskScheduler::Release(uint32_t slot) {
  if (!slots_.IsUsed(slot)) return;
  Slot& s = slots_[slot];
  auto h = s.handle;
  Unlink(slot);
  s.handle = nullptr;
  s.owner = nullptr;
  s.completion.reset();
  s.kind = detail::WaitKind::None;
  slots_.Release(slot);
  // Destroying the frame runs destructors of the task's locals, which may call back into the
  // engine; the slot is already free by then.
  if (h) h.destroy();
}

void TaskScheduler::Stop(TaskHandle handle) {
  if (!IsRunning(handle)) return;
  Slot& s = slots_[handle.slot];
  if (s.running) {
    s.stopRequested = true;  // it ends at its next wait
  } else {
    Release(handle.slot);
  }
}

void TaskScheduler::StopAll(Component* owner) {
  if (!owner) return;
  // In slot order; the next one is taken first, since releasing unlinks.
  uint32_t i = owner->tasks_.first;
  while (i != TaskList::kNone) {
    const uint32_t next = slots_[i].nextOfOwner;
    if (slots_[i].running) {
      slots_[i].stopRequested = true;
    } else {
      Release(i);
    }
    i = next;
  }
}

bool TaskScheduler::IsRunning(TaskHandle handle) const {
  // A task told to stop reads as ended at once, though its slot stays in use until Resume releases
  // it.
  return handle && slots_.Holds(handle.slot, handle.generation) && !slots_[handle.slot].stopRequested;
}

size_t TaskScheduler::RunningCount(const Component* owner) const {
  size_t n = 0;
  if (!owner) return n;
  for (uint32_t i = owner->tasks_.first; i != TaskList::kNone; i = slots_[i].nextOfOwner) {
    n += slots_[i].stopRequested ? 0 : 1;
  }
  return n;
}

bool TaskScheduler::Ready(const Slot& s) const {
  switch (s.kind) {
    case detail::WaitKind::Time:
      return now_ >= s.resumeAt && s.parkedFrame <= frame_;
    case detail::WaitKind::NextFrame:
      // A task parked in frame 7 is not due while frame_ is 7, even if the task phase is still to
      // come; it is due at 8.
      return s.parkedFrame < frame_;
    case detail::WaitKind::Completion:
      return !s.completion || s.completion->Done();
    default:
      return false;
  }
}

void TaskScheduler::RunReady() {
  // Swap first: tasks that wait again while this phase runs are looked at next frame.
  scratch_.swap(waiting_);
  waiting_.clear();
  for (size_t i = 0; i < scratch_.size(); ++i) {
    const Entry e = scratch_[i];
    // The slot may have been released, and even reused, since the entry was queued; the generation
    // tells the tasks apart.
    if (!Current(e)) continue;
    Slot& s = slots_[e.slot];
    if (s.running) continue;
    if (Ready(s)) {
      Resume(e.slot);
    } else {
      waiting_.push_back(e);
    }
  }
  scratch_.clear();
}

void TaskScheduler::RunEndOfFrame() {
  // Tasks that wait for the end of the frame again go into the emptied endOfFrame_, so a loop
  // around EndOfFrame runs once per call and the vector iterated here does not change.
  endScratch_.swap(endOfFrame_);
  endOfFrame_.clear();
  for (const Entry e : endScratch_) {
    if (!Current(e) || slots_[e.slot].running) continue;
    Resume(e.slot);
  }
  endScratch_.clear();
}

}  // namespace engine
