#pragma once
// Queues of several senders and one receiver, bounded (capacity N) or
// unbounded.
//
// Closing rules:
// - The receiver sees the end (receive() gives none) only when every Sender
//   and Permit is gone AND every queued item has been received: the queue
//   drains first, then reports closed.
// - Once the Receiver is gone (destroyed or close()d), every send fails and
//   senders waiting for room wake up and fail. A destroyed Receiver drops the
//   items still queued; close() keeps them for draining.
// - A Permit is one reserved place: it keeps the queue open like a Sender,
//   its send() never waits, and dropping it unused gives the place back.
//
// Threads: try_send, force_send, blocking_send, try_reserve, the handles'
// copy, move and destruction are safe from any thread. The awaitable
// operations (send, reserve, receive) must be awaited on the runtime thread;
// blocking_send must never be called there (it would stall the thread that
// makes room). All awaitable operations are cancellable: a cancelled
// receive() takes nothing and a cancelled send() queues nothing.
//
// Ownership: Sender is copyable (each copy counts as one sender); Receiver
// and Permit are move-only. A default-constructed handle is empty: it behaves
// like one whose other side is gone.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/asio.h"
#include "runtime/doorbell.h"
#include "runtime/wait_set.h"

namespace zov_desktop::runtime {

enum class SendResult { Sent, Full, Closed };

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
class Permit;

namespace detail {

template <class T>
struct QueueState {
  explicit QueueState(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::deque<T> items;
  const std::size_t capacity;
  std::size_t reserved = 0;
  std::size_t senders = 0;  // Senders and Permits alive
  bool receiver_gone = false;
  WaitSet item_waiters;
  WaitSet room_waiters;
  std::condition_variable room_cv;
  std::shared_ptr<Doorbell> item_bell;  // rung on a new item or the end
  std::shared_ptr<Doorbell> room_bell;  // rung on new room or receiver gone

  bool has_room() const { return items.size() + reserved < capacity; }
  // Nothing more can be received: the queue is empty and either every
  // sender is gone or the receiver closed it (sends then fail).
  bool ended() const { return items.empty() && (senders == 0 || receiver_gone); }

  // Called with the mutex held.
  void item_changed() {
    item_waiters.wake_all();
    if (item_bell) item_bell->ring();
  }
  void room_changed() {
    room_waiters.wake_all();
    room_cv.notify_all();
    if (room_bell) room_bell->ring();
  }
  void push(T&& item) {
    items.push_back(std::move(item));
    item_changed();
  }
  void add_sender() {
    std::lock_guard lock(mutex);
    ++senders;
  }
  void drop_sender() {
    std::lock_guard lock(mutex);
    if (--senders == 0) item_changed();
  }
};

}  // namespace detail

// One reserved place in a queue. Thread: any (one at a time).
template <class T>
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Permit& operator=(Permit&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  ~Permit() { release(); }

  // Queues `item` in the reserved place; false when the receiver is gone
  // (the item is dropped). Uses up the permit.
  bool send(T item) {
    auto state = std::exchange(state_, nullptr);
    if (!state) return false;
    bool sent = false;
    {
      std::lock_guard lock(state->mutex);
      --state->reserved;
      if (!state->receiver_gone) {
        state->push(std::move(item));
        sent = true;
      }
    }
    state->drop_sender();
    return sent;
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class Sender<T>;
  explicit Permit(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

  void release() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      --state->reserved;
      state->room_changed();
    }
    state->drop_sender();
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  Sender(Sender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Drops this sender now; the handle becomes empty.
  void reset() {
    if (auto state = std::exchange(state_, nullptr)) state->drop_sender();
  }

  // Queues `item` when there is room. On Full or Closed `item` is left as it was.
  SendResult try_send(T&& item) {
    if (!state_) return SendResult::Closed;
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone) return SendResult::Closed;
    if (!state_->has_room()) return SendResult::Full;
    state_->push(std::move(item));
    return SendResult::Sent;
  }
  SendResult try_send(const T& item) {
    T copy = item;
    return try_send(std::move(copy));
  }

  // Queues `item` at once, past the capacity when the queue is full; false
  // when the receiver is gone. Only for a producer's one last item (the
  // link's end report), which must never wait on the receiver: waiting could
  // close a circle of waits through other queues.
  bool force_send(T item) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone) return false;
    state_->push(std::move(item));
    return true;
  }

  // Waits for room, then queues `item`; false when the receiver is gone
  // (the item is dropped). Runtime thread.
  Async<bool> send(T item) {
    auto permit = co_await reserve();  // reserve() holds the queue itself
    if (!permit) co_return false;
    co_return permit->send(std::move(item));
  }

  // Waits for room on a plain thread (never the runtime thread); false when
  // the receiver is gone.
  bool blocking_send(T item) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->room_cv.wait(lock, [&] { return state_->receiver_gone || state_->has_room(); });
    if (state_->receiver_gone) return false;
    state_->push(std::move(item));
    return true;
  }

  // Waits for room and reserves one place; none when the receiver is gone.
  // Runtime thread.
  Async<std::optional<Permit<T>>> reserve() {
    auto state = state_;  // the coroutine keeps the queue alive, not this handle
    if (!state) co_return std::nullopt;
    detail::WaitSet::Timer timer;
    for (;;) {
      if (!timer) timer = co_await detail::make_park_timer();
      {
        std::lock_guard lock(state->mutex);
        if (state->receiver_gone) co_return std::nullopt;
        if (state->has_room()) {
          ++state->reserved;
          ++state->senders;
          break;
        }
        detail::rearm(*timer);
        state->room_waiters.add(timer);
      }
      try {
        co_await detail::park(*timer);
      } catch (...) {
        std::lock_guard lock(state->mutex);
        state->room_waiters.remove(timer.get());
        throw;
      }
    }
    co_return Permit<T>(std::move(state));
  }

  // Reserves one place if there is room now.
  std::optional<Permit<T>> try_reserve() {
    if (!state_) return std::nullopt;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone || !state_->has_room()) return std::nullopt;
      ++state_->reserved;
      ++state_->senders;
    }
    return Permit<T>(state_);
  }

  // Whether there is room now (a hint: another sender may take it first).
  bool has_room() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_gone && state_->has_room();
  }

  // Whether the receiver is gone.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

  // `bell` rings whenever room may have appeared or the receiver left. One
  // bell per queue; a later call replaces it.
  void ring_on_room(std::shared_ptr<Doorbell> bell) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->room_bell = std::move(bell);
    if (state_->room_bell && (state_->receiver_gone || state_->has_room())) state_->room_bell->ring();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();

  explicit Sender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {
    state_->add_sender();
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  ~Receiver() { drop(); }

  // The next item, waiting for one; none once the queue is closed (every
  // sender gone and every item received). Runtime thread; cancellable.
  Async<std::optional<T>> receive() {
    auto state = state_;  // the coroutine keeps the queue alive, not this handle
    if (!state) co_return std::nullopt;
    detail::WaitSet::Timer timer;
    for (;;) {
      if (!timer) timer = co_await detail::make_park_timer();
      {
        std::lock_guard lock(state->mutex);
        if (auto item = take_locked(*state)) co_return item;
        if (state->ended()) co_return std::nullopt;
        detail::rearm(*timer);
        state->item_waiters.add(timer);
      }
      try {
        co_await detail::park(*timer);
      } catch (...) {
        std::lock_guard lock(state->mutex);
        state->item_waiters.remove(timer.get());
        throw;
      }
    }
  }

  // The next item if one is queued; none otherwise (is_closed() then tells
  // whether more can come).
  std::optional<T> try_receive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return take_locked(*state_);
  }

  // Whether the queue has ended: nothing left queued and every sender gone
  // (or the queue closed).
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->ended();
  }

  // Items queued now.
  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  // Refuses further sends; queued items stay receivable, then receive()
  // gives none even while senders remain.
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->room_changed();
    state_->item_changed();
  }

  // `bell` rings whenever an item may have arrived or the queue ended. One
  // bell per queue; a later call replaces it.
  void ring_on_change(std::shared_ptr<Doorbell> bell) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->item_bell = std::move(bell);
    if (state_->item_bell && (!state_->items.empty() || state_->ended())) state_->item_bell->ring();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();

  explicit Receiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

  static std::optional<T> take_locked(detail::QueueState<T>& state) {
    if (state.items.empty()) return std::nullopt;
    std::optional<T> item(std::move(state.items.front()));
    state.items.pop_front();
    state.room_changed();
    return item;
  }

  void drop() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state->mutex);
      state->receiver_gone = true;
      dropped.swap(state->items);
      state->item_bell.reset();
      state->room_changed();
    }
    // `dropped` is destroyed here, outside the lock: items may own handles
    // whose destruction touches other queues.
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

// A queue holding at most `capacity` (at least 1) items and reserved places.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::QueueState<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A queue without a limit; try_send fails only when the receiver is gone.
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto state = std::make_shared<detail::QueueState<T>>(std::numeric_limits<std::size_t>::max());
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zov_desktop::runtime
