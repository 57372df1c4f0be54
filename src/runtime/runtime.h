#pragma once
// The asynchronous runtime: one io_context driven by one thread
// ("zov-runtime"), so the coroutines on it never run at the same time and
// need no strands, plus the blocking pool, a thread_pool for work that blocks
// (pasteboard access, long file work).
//
// Ownership: the session manager owns the one Runtime of the process; tests
// make their own. Destroying it stops the thread, then destroys every
// unfinished coroutine (their Finally guards run on the destroying thread)
// and joins the blocking pool.

#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime/asio.h"
#include "runtime/task.h"

namespace zov_desktop::runtime {

class Runtime {
 public:
  explicit Runtime(std::size_t blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime thread's executor.
  Executor executor() { return io_.get_executor(); }
  asio::io_context& io_context() { return io_; }

  // The blocking pool's executor.
  asio::thread_pool::executor_type blocking_executor() { return pool_.get_executor(); }

  // Starts `body` as a task on the runtime thread.
  Task spawn(Async<void> body, std::string name) { return runtime::spawn(executor(), std::move(body), std::move(name)); }

  // Runs `body` on the runtime thread and waits for its result on the calling
  // thread, which must not be the runtime thread. Exceptions are rethrown.
  template <class T>
  T block_on(Async<T> body) {
    if constexpr (std::is_void_v<T>) {
      asio::co_spawn(io_, std::move(body), asio::use_future).get();
    } else {
      // Through an optional, since use_future needs a default-constructible result.
      return std::move(*asio::co_spawn(io_, as_optional(std::move(body)), asio::use_future).get());
    }
  }

  // Whether the caller runs on the runtime thread.
  bool on_runtime_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  template <class T>
  static Async<std::optional<T>> as_optional(Async<T> body) {
    co_return std::optional<T>(co_await std::move(body));
  }

  asio::io_context io_{1};
  asio::executor_work_guard<Executor> work_;
  asio::thread_pool pool_;
  std::thread thread_;
};

}  // namespace zov_desktop::runtime
