#pragma once
// A one-shot reply: at most one answer travels from one OneshotSender to one
// OneshotReceiver. A receiver whose sender is dropped unanswered learns that
// (receive() gives none); an answer whose receiver is gone is dropped.
//
// Threads: OneshotSender::send and destruction from any thread; receive() on
// the runtime thread (cancellable; a cancelled receive takes nothing);
// try_receive from any thread. Both handles are move-only.

#include <optional>
#include <utility>

#include "runtime/queue.h"

namespace zov_desktop::runtime {

template <class T>
class OneshotReceiver;

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;

  // Sends the answer; false when the receiver is gone. Uses up the sender.
  bool send(T value) {
    auto sender = std::exchange(sender_, Sender<T>());
    return sender.try_send(std::move(value)) == SendResult::Sent;
  }

  // Whether the receiver is gone (the answer would be dropped).
  bool is_closed() const { return sender_.is_closed(); }

  explicit operator bool() const { return static_cast<bool>(sender_); }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotSender(Sender<T> s) : sender_(std::move(s)) {}
  Sender<T> sender_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;

  // The answer; none when the sender was dropped unanswered.
  Async<std::optional<T>> receive() { return receiver_.receive(); }

  // The answer if it is there now; none otherwise (is_closed() then tells
  // whether it can still come).
  std::optional<T> try_receive() { return receiver_.try_receive(); }

  // Whether the sender is gone and no answer is waiting.
  bool is_closed() const { return receiver_.is_closed(); }

  // Lets a Doorbell wait for the answer among other sources.
  void ring_on_change(std::shared_ptr<Doorbell> bell) { receiver_.ring_on_change(std::move(bell)); }

  explicit operator bool() const { return static_cast<bool>(receiver_); }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotReceiver(Receiver<T> r) : receiver_(std::move(r)) {}
  Receiver<T> receiver_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto [s, r] = bounded<T>(1);
  return {OneshotSender<T>(std::move(s)), OneshotReceiver<T>(std::move(r))};
}

}  // namespace zov_desktop::runtime
