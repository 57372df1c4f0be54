#pragma once
// The Asio names every runtime user needs: awaitable coroutines on the one
// runtime io_context.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zov_desktop::runtime {

namespace asio = boost::asio;

template <class T = void>
using Async = asio::awaitable<T>;

// The executor of the runtime thread's io_context. Every awaitable operation
// of this module must be awaited from a coroutine running on a single-threaded
// io_context (the runtime's), never from the blocking pool.
using Executor = asio::io_context::executor_type;

}  // namespace zov_desktop::runtime
