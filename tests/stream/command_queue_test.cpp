// The streaming thread's command queue and its bell.

#include "stream/command_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "timing/timing.h"

namespace zov_desktop::stream {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Wait = CommandReceiver::Wait;

// A ring ends only a wait that asks for it, after the commands that are
// there, and is kept until taken: a ring between a grab and the next wait
// is never lost.
TEST(CommandQueue, ARingEndsOnlyAWaitThatAsksForItUntilTaken) {
  timing::set_scale(0.1);
  auto [commands, receiver] = command_queue();
  const auto ring = receiver.bell();
  const auto soon = [] { return Clock::now() + timing::scaled(100ms); };
  const auto forever = Clock::time_point::max();

  ring();
  EXPECT_EQ(receiver.receive_until(soon()).wait, Wait::TimedOut);
  EXPECT_EQ(receiver.receive_until(forever, true).wait, Wait::Rung);
  EXPECT_EQ(receiver.receive_until(forever, true).wait, Wait::Rung);
  EXPECT_TRUE(receiver.take_ring());
  EXPECT_FALSE(receiver.take_ring());
  EXPECT_EQ(receiver.receive_until(soon(), true).wait, Wait::TimedOut);

  std::thread ringer([&] {
    std::this_thread::sleep_for(timing::scaled(100ms));
    ring();
  });
  EXPECT_EQ(receiver.receive_until(forever, true).wait, Wait::Rung);
  ringer.join();

  commands.send(Command::start());
  EXPECT_EQ(receiver.receive_until(forever, true).wait, Wait::Received);
  EXPECT_EQ(receiver.receive_until(forever, true).wait, Wait::Rung);
  EXPECT_TRUE(receiver.take_ring());

  commands = {};
  EXPECT_EQ(receiver.receive_until(soon(), true).wait, Wait::Closed);
  receiver = {};
  ring();  // nobody is left: nothing happens
}

}  // namespace
}  // namespace zov_desktop::stream
