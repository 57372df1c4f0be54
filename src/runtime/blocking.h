#pragma once
// Work on the blocking pool, awaited from the runtime thread.
//
// run_blocking(pool, fn) runs `fn` on the pool and reports its result back
// through a one-shot, so the awaiting coroutine stays cancellable: when it is
// cancelled (or its task aborted) it stops waiting at once, `fn` still runs to
// its end on the pool, and its result is dropped. An exception thrown by `fn`
// is rethrown in the awaiting coroutine.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/oneshot.h"

namespace zov_desktop::runtime {

template <class Pool, class F>
auto run_blocking(Pool&& pool, F fn) -> Async<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Outcome = std::variant<Stored, std::exception_ptr>;
  auto [tx, rx] = oneshot<Outcome>();
  asio::post(pool, [fn = std::move(fn), tx = std::move(tx)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        tx.send(Outcome(std::in_place_index<0>));
      } else {
        tx.send(Outcome(std::in_place_index<0>, fn()));
      }
    } catch (...) {
      tx.send(Outcome(std::in_place_index<1>, std::current_exception()));
    }
  });
  auto outcome = co_await rx.receive();
  if (!outcome) throw boost::system::system_error(asio::error::operation_aborted);  // pool stopped
  if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
  if constexpr (!std::is_void_v<R>) co_return std::move(std::get<0>(*outcome));
}

}  // namespace zov_desktop::runtime
