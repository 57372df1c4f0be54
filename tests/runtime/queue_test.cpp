#include "runtime/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/deadline.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"

namespace zov_desktop::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Queue, DrainsEveryItemBeforeReportingClosed) {
  Runtime rt;
  auto [tx, rx] = bounded<int>(4);
  {
    auto tx2 = tx;
    ASSERT_EQ(tx.try_send(1), SendResult::Sent);
    ASSERT_EQ(tx2.try_send(2), SendResult::Sent);
  }
  tx.reset();
  EXPECT_FALSE(rx.is_closed());  // two items still queued
  auto got = rt.block_on([](Receiver<int>& rx) -> Async<std::vector<int>> {
    std::vector<int> out;
    while (auto v = co_await rx.receive()) out.push_back(*v);
    co_return out;
  }(rx));
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  EXPECT_TRUE(rx.is_closed());

  // Closed by the receiver while a sender lives: what was queued is still
  // received, then the end, however long the sender stays.
  auto [tx3, rx3] = unbounded<int>();
  ASSERT_EQ(tx3.try_send(3), SendResult::Sent);
  rx3.close();
  EXPECT_EQ(tx3.try_send(4), SendResult::Closed);
  EXPECT_EQ(rt.block_on(rx3.receive()), 3);
  const auto end = rt.block_on(until(deadline_after(10s), rx3.receive()));
  ASSERT_TRUE(end.has_value());  // answered, not cut by the deadline
  EXPECT_EQ(*end, std::nullopt);
  EXPECT_TRUE(rx3.is_closed());
}

TEST(Queue, ReceiverWaitingWakesWhenLastSenderLeaves) {
  Runtime rt;
  auto [tx, rx] = unbounded<std::string>();
  std::thread t([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.try_send(std::string("last"));
    tx.reset();
  });
  auto got = rt.block_on([](Receiver<std::string> rx) -> Async<std::vector<std::string>> {
    std::vector<std::string> out;
    while (auto v = co_await rx.receive()) out.push_back(*v);
    co_return out;
  }(std::move(rx)));
  t.join();
  EXPECT_EQ(got, (std::vector<std::string>{"last"}));
}

TEST(Queue, SendFailsOnceReceiverIsGone) {
  Runtime rt;
  auto [tx, rx] = bounded<int>(1);
  ASSERT_EQ(tx.try_send(1), SendResult::Sent);
  EXPECT_EQ(tx.try_send(2), SendResult::Full);
  // A sender waiting for room wakes and fails when the receiver goes.
  auto waiting = std::async(std::launch::async, [&, tx = tx]() mutable {
    return rt.block_on(tx.send(3));
  });
  std::this_thread::sleep_for(20ms);
  { auto gone = std::move(rx); }
  EXPECT_FALSE(waiting.get());
  EXPECT_EQ(tx.try_send(4), SendResult::Closed);
  EXPECT_FALSE(tx.blocking_send(5));
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(rt.block_on(tx.reserve()).has_value());
}

TEST(Queue, BlockingSendFromPlainThreadWakesWhenRoomAppears) {
  Runtime rt;
  auto [tx, rx] = bounded<int>(1);
  ASSERT_EQ(tx.try_send(1), SendResult::Sent);
  std::atomic<bool> sent{false};
  std::thread producer([&, tx = tx]() mutable {
    EXPECT_TRUE(tx.blocking_send(2));
    sent = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rt.block_on(rx.receive()), 1);
  producer.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(rx.try_receive(), 2);
}

TEST(Queue, ReservationHoldsAPlaceAndGivesItBackUnused) {
  Runtime rt;
  auto [tx, rx] = bounded<int>(1);
  auto permit = rt.block_on(tx.reserve());
  ASSERT_TRUE(permit.has_value());
  EXPECT_EQ(tx.try_send(1), SendResult::Full);
  EXPECT_FALSE(tx.try_reserve().has_value());
  tx.reset();
  EXPECT_FALSE(rx.is_closed());  // the permit keeps the queue open
  permit.reset();                // given back unused
  EXPECT_TRUE(rx.is_closed());

  auto [tx2, rx2] = bounded<int>(1);
  {
    auto p = tx2.try_reserve();
    ASSERT_TRUE(p.has_value());
  }
  EXPECT_EQ(tx2.try_send(7), SendResult::Sent);
  EXPECT_FALSE(tx2.has_room());
  auto p = rt.block_on([](Sender<int>& tx, Receiver<int>& rx) -> Async<std::optional<Permit<int>>> {
    // room appears once the receiver takes the item
    auto ex = co_await asio::this_coro::executor;
    spawn(ex, [](Receiver<int>& rx) -> Async<void> { co_await rx.receive(); }(rx), "take");
    co_return co_await tx.reserve();
  }(tx2, rx2));
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->send(8));
  EXPECT_EQ(rx2.try_receive(), 8);
}

// The download pump of a session waits for room in the outgoing queue among
// its other sources through a doorbell.
TEST(Queue, RoomDoorbellRingsWhenAPlaceFrees) {
  Runtime rt;
  auto [tx, rx] = bounded<int>(1);
  auto bell = std::make_shared<Doorbell>();
  ASSERT_EQ(tx.try_send(1), SendResult::Sent);
  tx.ring_on_room(bell);
  EXPECT_FALSE(bell->rung());
  EXPECT_FALSE(tx.try_reserve().has_value());
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_TRUE(rt.block_on(until(deadline_after(10s), bell->wait())));
  auto permit = tx.try_reserve();
  ASSERT_TRUE(permit.has_value());
  EXPECT_TRUE(permit->send(2));
  { auto gone = std::move(rx); }  // the receiver leaving rings too
  EXPECT_TRUE(rt.block_on(until(deadline_after(10s), bell->wait())));
  EXPECT_FALSE(rt.block_on(until(deadline_after(10ms), bell->wait())));  // cleared by the last wait
}

TEST(Queue, CancelledReceiveTakesNothing) {
  Runtime rt;
  auto [tx, rx] = bounded<int>(2);
  auto got = rt.block_on(until(deadline_after(10ms), rx.receive()));
  EXPECT_FALSE(got.has_value());
  ASSERT_EQ(tx.try_send(5), SendResult::Sent);
  EXPECT_EQ(rx.try_receive(), 5);
}

TEST(Oneshot, ReceiverLearnsSenderDroppedUnanswered) {
  Runtime rt;
  {
    auto [tx, rx] = oneshot<int>();
    std::thread([tx = std::move(tx)]() mutable { std::this_thread::sleep_for(10ms); }).join();
    EXPECT_EQ(rt.block_on(rx.receive()), std::nullopt);
    EXPECT_TRUE(rx.is_closed());
  }
  {
    auto [tx, rx] = oneshot<int>();
    EXPECT_TRUE(tx.send(4));
    EXPECT_FALSE(tx.send(5));  // used up
    EXPECT_EQ(rt.block_on(rx.receive()), 4);
    EXPECT_EQ(rt.block_on(rx.receive()), std::nullopt);
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
  }
}

}  // namespace
}  // namespace zov_desktop::runtime
