/*
 * Parks coroutines on timers that never expire and wakes them by cancelling the wait; the set has
 * no lock of its own, so callers hold theirs.
 */
#include "runtime/wait_set.h"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

namespace zov_desktop::runtime::detail {

void WaitSet::remove(const asio::steady_timer* timer) {
  std::erase_if(timers_, [timer](const Timer& t) { return t.get() == timer; });
}

void WaitSet::wake_all() {
  for (auto& t : timers_) {
    // Posted to the timer's own executor, since wakers may be on other threads and a timer is not
    // thread-safe.
    asio::post(t->get_executor(), [t] { t->cancel(); });
  }
  timers_.clear();
}

Async<void> park(asio::steady_timer& timer) {
  // A wake-up and an abort both end the wait with operation_aborted, so the code is ignored and
  // the cancellation state decides.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

Async<WaitSet::Timer> make_park_timer() {
  auto ex = co_await asio::this_coro::executor;
  co_return std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
}

void rearm(asio::steady_timer& timer) { timer.expires_at(asio::steady_timer::time_point::max()); }

}  // namespace zov_desktop::runtime::detail
