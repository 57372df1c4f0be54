/*
 * Runs a coroutine with a cancellation signal bound to it and a shared record of whether it has
 * ended. The completion handler sets the flag and wakes the joiners; join() checks that flag under
 * the same mutex before it parks. Starting and aborting are both dispatched to the task's
 * executor, and the lambdas hold the record, so it outlives dropped handles.
 */
#include "runtime/task.h"

#include <atomic>
#include <exception>
#include <mutex>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/system/system_error.hpp>

#include "log/log.h"
#include "runtime/wait_set.h"

namespace zov_desktop::runtime {
namespace detail {

struct TaskState {
  asio::any_io_executor executor;
  std::string name;
  asio::cancellation_signal signal;  // touched on the runtime thread only
  std::mutex mutex;
  bool finished = false;
  WaitSet joiners;
};

}  // namespace detail

namespace {

// Goes by the error code alone: operation_aborted counts as an abort whatever raised it.
bool is_abort(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& err) {
    return err.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

std::string what_of(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& err) {
    return err.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

Task spawn(const asio::any_io_executor& ex, Async<void> body, std::string name) {
  auto state = std::make_shared<detail::TaskState>();
  state->executor = ex;
  state->name = std::move(name);
  auto slot = state->signal.slot();
  // co_spawn must run on the executor's thread, since the signal is not
  // thread-safe.
  asio::dispatch(ex, [state, slot, body = std::move(body)]() mutable {
    asio::co_spawn(state->executor, std::move(body),
                   asio::bind_cancellation_slot(slot, [state](std::exception_ptr e) {
                     if (e && !is_abort(e)) {
                       log::get("zov_desktop::runtime")
                           .error("task {} failed: {}", state->name, what_of(e));
                     }
                     // Flag and wake-up share one lock, so a joiner either sees the flag or is
                     // already registered to be woken.
                     std::lock_guard lock(state->mutex);
                     state->finished = true;
                     state->joiners.wake_all();
                   }));
  });
  return Task(state);
}

// Only a request: the task may still be unwinding when this returns, so follow with join() where
// its end matters.
void Task::abort() const {
  if (!state_) return;
  asio::dispatch(state_->executor, [state = state_] {
    bool done;
    {
      std::lock_guard lock(state->mutex);
      done = state->finished;
    }
    if (!done) state->signal.emit(asio::cancellation_type::terminal);
  });
}

bool Task::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

Async<void> Task::join() const {
  // This runs when the coroutine first resumes, so the handle must live until then; afterwards the
  // copy keeps the record alive.
  auto state = state_;
  if (!state) co_return;
  detail::WaitSet::Timer timer;
  for (;;) {
    if (!timer) timer = co_await detail::make_park_timer();
    {
      std::lock_guard lock(state->mutex);
      if (state->finished) co_return;
      detail::rearm(*timer);
      state->joiners.add(timer);
    }
    try {
      co_await detail::park(*timer);
    } catch (...) {
      // A cancelled join takes its timer out, or the record would hold it until the task ends.
      std::lock_guard lock(state->mutex);
      state->joiners.remove(timer.get());
      throw;
    }
  }
}

}  // namespace zov_desktop::runtime
