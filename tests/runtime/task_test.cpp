#include "runtime/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "runtime/blocking.h"
#include "runtime/deadline.h"
#include "runtime/doorbell.h"
#include "runtime/finally.h"
#include "runtime/queue.h"
#include "runtime/runtime.h"
#include "support/log_capture.h"

namespace zov_desktop::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Task, AbortEndsATaskWaitingOnAQueueAndRunsItsFinalAct) {
  Runtime rt;
  auto [tx, rx] = unbounded<int>();
  std::promise<void> final_act, guarded;
  auto task = rt.spawn(
      [](Receiver<int> rx, std::promise<void>& done, std::promise<void>& guarded) -> Async<void> {
        Finally guard([&] { done.set_value(); });
        guarded.set_value();
        co_await rx.receive();
        ADD_FAILURE() << "the receive must not return";
      }(std::move(rx), final_act, guarded),
      "waiter");
  // Aborted once it waits, with its final act in place.
  ASSERT_EQ(guarded.get_future().wait_for(10s), std::future_status::ready) << "the task never started";
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(task.finished());
  task.abort();
  EXPECT_EQ(final_act.get_future().wait_for(10s), std::future_status::ready);
  rt.block_on(task.join());
  EXPECT_TRUE(task.finished());
  EXPECT_EQ(tx.try_send(1), SendResult::Closed);  // the task's receiver is gone
}

TEST(Task, FailureIsLoggedWithTheTaskNameAndAbortIsNot) {
  test::LogCapture logs;
  Runtime rt;
  auto failing = rt.spawn([]() -> Async<void> {
    Finally guard([] {});
    throw std::runtime_error("boom");
    co_return;
  }(), "redeem");
  rt.block_on(failing.join());
  EXPECT_TRUE(logs.contains("error zov_desktop::runtime: task redeem failed: boom"));

  auto sleeping = rt.spawn(sleep_for(1h), "sleeper");
  sleeping.abort();
  rt.block_on(sleeping.join());
  EXPECT_EQ(logs.count("sleeper"), 0u);
}

TEST(Task, FinalActRunsWhenTheRuntimeIsDestroyedUnderIt) {
  std::atomic<bool> ran{false};
  // A task still queued has no final act yet: the runtime goes only once
  // the guard is in place.
  std::promise<void> guarded;
  {
    Runtime rt;
    rt.spawn([](std::atomic<bool>& ran, std::promise<void>& guarded) -> Async<void> {
      Finally guard([&] { ran = true; });
      guarded.set_value();
      co_await sleep_for(1h);
    }(ran, guarded), "forever");
    ASSERT_EQ(guarded.get_future().wait_for(10s), std::future_status::ready) << "the task never started";
  }
  EXPECT_TRUE(ran.load());
}

TEST(Deadline, CutsTheOperationAndKeepsAResultInTime) {
  Runtime rt;
  auto cut = rt.block_on(until(deadline_after(20ms), []() -> Async<int> {
    co_await sleep_for(1h);
    co_return 1;
  }()));
  EXPECT_EQ(cut, std::nullopt);
  auto in_time = rt.block_on(until(deadline_after(10s), []() -> Async<int> { co_return 2; }()));
  EXPECT_EQ(in_time, 2);
  EXPECT_TRUE(rt.block_on(until(deadline_after(10s), sleep_for(1ms))));
  EXPECT_FALSE(rt.block_on(until(deadline_after(1ms), sleep_for(1h))));
  // Failures of the operation come through unchanged, without waiting.
  EXPECT_THROW(rt.block_on(until(deadline_after(1h), []() -> Async<int> {
                 throw std::logic_error("bad");
                 co_return 0;
               }())),
               std::logic_error);
}

TEST(Blocking, ReportsBackAndAnAbandonedResultIsDropped) {
  Runtime rt;
  EXPECT_EQ(rt.block_on(run_blocking(rt.blocking_executor(), [] { return 6 * 7; })), 42);
  EXPECT_THROW(rt.block_on(run_blocking(rt.blocking_executor(), []() -> int { throw std::runtime_error("x"); })),
               std::runtime_error);

  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto r = rt.block_on(until(deadline_after(20ms), run_blocking(rt.blocking_executor(), [&, released] {
                               released.wait();
                               finished = true;
                               return std::string("late");
                             })));
  EXPECT_EQ(r, std::nullopt);  // the waiting coroutine was not held up by the pool
  release.set_value();
  for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(finished.load());
}

// The loop of the online task: several queues, one doorbell, a random first
// source. Every item sent must be handled exactly once.
TEST(Doorbell, FirstOfSeveralSourcesNeverLosesAnItem) {
  Runtime rt;
  constexpr int kSources = 4;
  constexpr int kPerSource = 2000;
  auto bell = std::make_shared<Doorbell>();
  std::vector<Sender<int>> senders;
  std::vector<Receiver<int>> receivers;
  for (int i = 0; i < kSources; ++i) {
    auto [tx, rx] = bounded<int>(8);
    rx.ring_on_change(bell);
    senders.push_back(std::move(tx));
    receivers.push_back(std::move(rx));
  }
  std::vector<std::thread> producers;
  for (int i = 0; i < kSources; ++i) {
    producers.emplace_back([tx = std::move(senders[static_cast<std::size_t>(i)]), i]() mutable {
      for (int n = 0; n < kPerSource; ++n) ASSERT_TRUE(tx.blocking_send(i * kPerSource + n));
    });
  }
  auto seen = rt.block_on([](std::vector<Receiver<int>>& rxs, std::shared_ptr<Doorbell> bell) -> Async<std::map<int, int>> {
    std::map<int, int> seen;
    std::size_t open = rxs.size();
    while (open > 0) {
      // A short deadline now and then cuts the wait, as the online task's
      // other sources would: no item may be lost by it.
      co_await until(deadline_after(50us), bell->wait());
      const std::size_t first = random_index(rxs.size());
      open = 0;
      for (std::size_t k = 0; k < rxs.size(); ++k) {
        auto& rx = rxs[(first + k) % rxs.size()];
        if (auto v = rx.try_receive()) ++seen[*v];
        if (!rx.is_closed()) ++open;
      }
    }
    co_return seen;
  }(receivers, bell));
  for (auto& p : producers) p.join();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kSources * kPerSource));
  for (const auto& [v, n] : seen) ASSERT_EQ(n, 1) << v;
}

}  // namespace
}  // namespace zov_desktop::runtime
