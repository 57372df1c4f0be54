#pragma once
// Waiting for the first of several sources.
//
// Every source (queue receiver, queue sender waiting for room, ...) is told to
// ring one shared Doorbell when it may have become ready; the one waiting
// coroutine then polls each source without waiting, starting at a random one
// and going round in cyclic order, and parks on the doorbell only when none
// was ready:
//
//   auto bell = std::make_shared<runtime::Doorbell>();
//   control.ring_on_change(bell);  incoming.ring_on_change(bell);
//   for (;;) {
//     const std::size_t first = runtime::random_index(2);
//     for (std::size_t i = 0; i < 2; ++i) {
//       switch ((first + i) % 2) { case 0: if (auto c = control.try_receive()) ...; }
//     }
//     co_await bell->wait();
//   }
//
// Since a source is only polled, never raced, an item is taken only by the
// branch that handles it: nothing is lost when another source wins.
//
// Thread: ring() from any thread; wait() from one coroutine at a time on the
// runtime thread. Shared through std::shared_ptr by the sources and the waiter.

#include <cstddef>
#include <mutex>

#include "runtime/asio.h"
#include "runtime/wait_set.h"

namespace zov_desktop::runtime {

class Doorbell {
 public:
  // Marks the bell rung and wakes the waiter, if any.
  void ring();

  // Returns at once when the bell rang since the last wait() began, else
  // parks until it rings. Clears the mark. Cancellable (operation_aborted).
  Async<void> wait();

  // Whether the bell rang since the last wait() began; clears nothing.
  bool rung() const;

 private:
  mutable std::mutex mutex_;
  bool rung_ = false;
  detail::WaitSet waiters_;
};

// A uniformly random index below `n` (n > 0), for the first source to poll.
std::size_t random_index(std::size_t n);

}  // namespace zov_desktop::runtime
