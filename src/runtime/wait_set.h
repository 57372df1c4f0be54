#pragma once
// Parked coroutines of one condition (an item arrived, room appeared, a
// doorbell rang). Not a public type: the queues, the one-shot and the doorbell
// use it under their own mutex.
//
// Each waiter parks on its own timer set to expire never; waking cancels the
// timer through a post to the timer's executor, so a wake from any thread is
// safe and reaches the coroutine on its own thread. Because the waiter's
// io_context runs on one thread, the posted cancel always runs after the
// waiter has started waiting: no wake is lost.

#include <memory>
#include <vector>

#include "runtime/asio.h"

namespace zov_desktop::runtime::detail {

class WaitSet {
 public:
  using Timer = std::shared_ptr<asio::steady_timer>;

  // Called with the owner's mutex held.
  void add(const Timer& timer) { timers_.push_back(timer); }
  void remove(const asio::steady_timer* timer);
  bool empty() const { return timers_.empty(); }

  // Wakes every parked waiter; called with the owner's mutex held. The
  // waiters re-test their condition, so waking too many is harmless.
  void wake_all();

 private:
  std::vector<Timer> timers_;
};

// Parks the calling coroutine on `timer` (already added to a WaitSet) until it
// is woken. Throws operation_aborted when the coroutine was cancelled.
Async<void> park(asio::steady_timer& timer);

// A timer for park() on the calling coroutine's executor, expiring never.
Async<WaitSet::Timer> make_park_timer();

// Re-arms a woken timer for the next park().
void rearm(asio::steady_timer& timer);

}  // namespace zov_desktop::runtime::detail
