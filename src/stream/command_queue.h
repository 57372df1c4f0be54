#pragma once
// The streaming thread's command queue: unbounded, so the runtime thread
// sends without waiting, and read on the plain thread with a deadline.
//
// The receiver sees the end once every sender is gone and the queue is
// drained; once the receiver is gone, sends fail and the command is dropped.
// Thread: any, for both ends. CommandSender is copyable (each copy counts),
// CommandReceiver is move-only.
//
// The queue also has a bell for the capturer: rung when there may be
// something new to grab, it ends a wait that asked for it (and only such a
// wait, so a ring nobody waits for wakes no one). A ring is kept until it
// is taken, which the receiver does just before it grabs.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "stream/command.h"

namespace zov_desktop::stream {

namespace detail {
struct CommandState;
}

class CommandReceiver;

class CommandSender {
 public:
  CommandSender() = default;
  CommandSender(const CommandSender& other);
  CommandSender(CommandSender&& other) noexcept;
  CommandSender& operator=(CommandSender other) noexcept;
  ~CommandSender();

  // Queues `command`; false when the receiver is gone (it is dropped).
  bool send(Command command);

 private:
  friend std::pair<CommandSender, CommandReceiver> command_queue();
  explicit CommandSender(std::shared_ptr<detail::CommandState> state);
  std::shared_ptr<detail::CommandState> state_;
};

class CommandReceiver {
 public:
  enum class Wait : std::uint8_t { Received, TimedOut, Closed, Rung };
  struct Next {
    Wait wait = Wait::Closed;
    std::optional<Command> command;  // Received only
  };

  CommandReceiver() = default;
  CommandReceiver(CommandReceiver&& other) noexcept = default;
  CommandReceiver& operator=(CommandReceiver&& other) noexcept;
  ~CommandReceiver();

  // The next command, waiting at most until `deadline`; none (max) waits
  // without one. With `on_ring`, a ring not yet taken ends it too (Rung),
  // after the commands that are there.
  Next receive_until(std::chrono::steady_clock::time_point deadline, bool on_ring = false);
  Next receive();

  // Whether the bell rang since the last take; takes the ring.
  bool take_ring();

  // Rings the bell; callable from any thread, also once the receiver is
  // gone (it does nothing then).
  std::function<void()> bell() const;

 private:
  friend std::pair<CommandSender, CommandReceiver> command_queue();
  explicit CommandReceiver(std::shared_ptr<detail::CommandState> state);
  void drop();
  std::shared_ptr<detail::CommandState> state_;
};

std::pair<CommandSender, CommandReceiver> command_queue();

}  // namespace zov_desktop::stream
