#include "runtime/deadline.h"

namespace zov_desktop::runtime {

Async<void> sleep_until(Deadline deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

Async<void> sleep_for(Clock::duration d) { co_await sleep_until(Clock::now() + d); }

Async<void> throw_if_cancelled() { detail::throw_if_cancelled(co_await asio::this_coro::cancellation_state); }

namespace detail {

void throw_if_cancelled(const asio::cancellation_state& state) {
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

}  // namespace detail

}  // namespace zov_desktop::runtime
