#pragma once
// Tasks: coroutines started on the runtime with an abort handle.
//
// spawn() starts a coroutine on an executor with a cancellation signal bound
// to it. Task::abort() emits a terminal cancellation: the operation the task
// awaits ends with operation_aborted and the task unwinds (its Finally guards
// run). A task that ends with an exception other than its abort has it logged
// at error level with the task's name; nothing is spawned `detached`.
//
// Threads: spawn(), abort() and finished() from any thread; join() on the
// runtime thread. Ownership: Task is a copyable handle; dropping every handle
// leaves the task running (abort it first to stop it).

#include <memory>
#include <string>

#include "runtime/asio.h"

namespace zov_desktop::runtime {

namespace detail {
struct TaskState;
}

class Task {
 public:
  Task() = default;

  // Asks the task to stop; does nothing once it has finished.
  void abort() const;

  // Whether the coroutine has ended (returned, thrown or aborted).
  bool finished() const;

  // Waits until the task has ended. Cancellable; cancelling the wait does not
  // abort the task.
  Async<void> join() const;

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend Task spawn(const asio::any_io_executor& ex, Async<void> body, std::string name);
  explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState> state_;
};

// Starts `body` on `ex` (the runtime's executor). `name` appears in the log
// line when the task fails.
Task spawn(const asio::any_io_executor& ex, Async<void> body, std::string name);

}  // namespace zov_desktop::runtime
