#pragma once
// Absolute monotonic deadlines.
//
// until(deadline, op) runs `op` and cuts it at `deadline`: the operation
// underneath gets a terminal cancellation (a socket read or write is aborted
// and the coroutine holding the socket unwinds, closing it) and until()
// resumes once it has ended. A result that the operation produced despite the
// cut is kept, never dropped. An exception from `op` is rethrown at once.
//
// Thread: runtime thread. Deadlines are absolute, so one deadline can cover
// several steps (the session start's 27 seconds); build them from
// timing::scaled durations.

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/asio.h"

namespace zov_desktop::runtime {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// now + `d`; pass a timing::scaled duration.
inline Deadline deadline_after(Clock::duration d) { return Clock::now() + d; }

// Sleeps until `deadline`. Cancellable.
Async<void> sleep_until(Deadline deadline);

// Sleeps for `d` (already scaled). Cancellable.
Async<void> sleep_for(Clock::duration d);

// Throws operation_aborted when the calling coroutine has been cancelled.
// Operations awaited with as_tuple report a cut as an error code instead of
// throwing; a coroutine that turns error codes into results calls this first,
// so that a cut is not mistaken for an answer.
Async<void> throw_if_cancelled();

namespace detail {

template <class T>
Async<std::optional<T>> wrap_optional(Async<T> op) {
  co_return std::optional<T>(co_await std::move(op));
}

inline Async<bool> wrap_void(Async<void> op) {
  co_await std::move(op);
  co_return true;
}

void throw_if_cancelled(const asio::cancellation_state& state);

template <class T>
Async<std::optional<T>> until_impl(Deadline deadline, Async<std::optional<T>> op) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, deadline);
  // Each deferred operation is named before the co_await: GCC 12 destroys
  // such temporaries twice when they are built inside a co_await expression.
  auto running = asio::co_spawn(ex, std::move(op), asio::deferred);
  auto waiting = timer.async_wait(asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(running), std::move(waiting));
  auto [order, error, result, timer_ec] =
      co_await std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (result) co_return result;
  throw_if_cancelled(co_await asio::this_coro::cancellation_state);
  // The operation failed on its own; after the cut, its failure is only the
  // cut's echo and the deadline is the answer.
  if (error && (order[0] == 0 || timer_ec)) std::rethrow_exception(error);
  co_return std::nullopt;
}

}  // namespace detail

// The result of `op`, or none when `deadline` passed first.
template <class T>
Async<std::optional<T>> until(Deadline deadline, Async<T> op) {
  return detail::until_impl<T>(deadline, detail::wrap_optional<T>(std::move(op)));
}

// True when `op` finished before `deadline`.
inline Async<bool> until(Deadline deadline, Async<void> op) {
  auto wrapped = detail::wrap_optional<bool>(detail::wrap_void(std::move(op)));
  auto r = co_await detail::until_impl<bool>(deadline, std::move(wrapped));
  co_return r.has_value();
}

}  // namespace zov_desktop::runtime
