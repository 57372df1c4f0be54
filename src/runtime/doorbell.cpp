/*
 * Keeps a ring as a mark under the mutex, so a ring before wait() is not lost and several before
 * it count as one.
 */
#include "runtime/doorbell.h"

#include <random>

namespace zov_desktop::runtime {

void Doorbell::ring() {
  std::lock_guard lock(mutex_);
  rung_ = true;
  waiters_.wake_all();
}

bool Doorbell::rung() const {
  std::lock_guard lock(mutex_);
  return rung_;
}

Async<void> Doorbell::wait() {
  detail::WaitSet::Timer timer;
  for (;;) {
    if (!timer) timer = co_await detail::make_park_timer();
    {
      std::lock_guard lock(mutex_);
      if (rung_) {
        rung_ = false;
        waiters_.remove(timer.get());
        co_return;
      }
      // Registered under the lock that found no mark, so no ring slips in between.
      detail::rearm(*timer);
      waiters_.add(timer);
    }
    try {
      co_await detail::park(*timer);
    } catch (...) {
      std::lock_guard lock(mutex_);
      waiters_.remove(timer.get());
      throw;
    }
  }
}

std::size_t random_index(std::size_t n) {
  // One generator per thread needs no lock; n = 3 gives 0, 1 or 2.
  thread_local std::minstd_rand rng{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

}  // namespace zov_desktop::runtime
