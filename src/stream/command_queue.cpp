#include "stream/command_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace zov_desktop::stream {

namespace detail {
struct CommandState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Command> items;
  std::size_t senders = 0;
  bool receiver_gone = false;
  bool rung = false;        // since the last take
  bool ring_wakes = false;  // the wait in progress ends on a ring
};
}  // namespace detail

CommandSender::CommandSender(std::shared_ptr<detail::CommandState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

CommandSender::CommandSender(const CommandSender& other) : state_(other.state_) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

CommandSender::CommandSender(CommandSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

CommandSender& CommandSender::operator=(CommandSender other) noexcept {
  std::swap(state_, other.state_);
  return *this;
}

CommandSender::~CommandSender() {
  auto state = std::exchange(state_, nullptr);
  if (!state) return;
  std::lock_guard lock(state->mutex);
  if (--state->senders == 0) state->changed.notify_all();
}

bool CommandSender::send(Command command) {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (state_->receiver_gone) return false;
  state_->items.push_back(std::move(command));
  state_->changed.notify_all();
  return true;
}

CommandReceiver::CommandReceiver(std::shared_ptr<detail::CommandState> state) : state_(std::move(state)) {}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
  if (this != &other) {
    drop();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

CommandReceiver::~CommandReceiver() { drop(); }

void CommandReceiver::drop() {
  auto state = std::exchange(state_, nullptr);
  if (!state) return;
  std::deque<Command> dropped;  // destroyed outside the lock
  std::lock_guard lock(state->mutex);
  state->receiver_gone = true;
  dropped.swap(state->items);
}

CommandReceiver::Next CommandReceiver::receive_until(std::chrono::steady_clock::time_point deadline,
                                                     bool on_ring) {
  if (!state_) return {};
  std::unique_lock lock(state_->mutex);
  const auto ready = [&] {
    return !state_->items.empty() || state_->senders == 0 || (on_ring && state_->rung);
  };
  state_->ring_wakes = on_ring;
  bool in_time = true;
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    state_->changed.wait(lock, ready);
  } else {
    in_time = state_->changed.wait_until(lock, deadline, ready);
  }
  state_->ring_wakes = false;
  if (!state_->items.empty()) {
    Next next{Wait::Received, std::move(state_->items.front())};
    state_->items.pop_front();
    return next;
  }
  if (on_ring && state_->rung) return {Wait::Rung, std::nullopt};
  if (!in_time) return {Wait::TimedOut, std::nullopt};
  return {Wait::Closed, std::nullopt};
}

bool CommandReceiver::take_ring() {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->rung, false);
}

std::function<void()> CommandReceiver::bell() const {
  return [weak = std::weak_ptr<detail::CommandState>(state_)] {
    const auto state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    state->rung = true;
    if (state->ring_wakes) state->changed.notify_all();
  };
}

CommandReceiver::Next CommandReceiver::receive() {
  return receive_until(std::chrono::steady_clock::time_point::max());
}

std::pair<CommandSender, CommandReceiver> command_queue() {
  auto state = std::make_shared<detail::CommandState>();
  return {CommandSender(state), CommandReceiver(state)};
}

}  // namespace zov_desktop::stream
