#include "session/online.h"

#include "runtime/finally.h"
#include "session/connect.h"

namespace zov_desktop::session {

std::string_view stream_end_reason(stream::StreamEnd kind) {
  switch (kind) {
    case stream::StreamEnd::CaptureFailed: return "capture_unavailable";
    case stream::StreamEnd::ProtocolFailed: return "vnc_closed";
    case stream::StreamEnd::LinkClosed: break;
  }
  return "device_lost";
}

namespace {

template <class T>
struct Channel {
  runtime::Sender<T> tx;
  runtime::Receiver<T> rx;
};

template <class T>
Channel<T> unbounded_channel() {
  auto [tx, rx] = runtime::unbounded<T>();
  return Channel<T>{std::move(tx), std::move(rx)};
}

}  // namespace

Online::Online(Manager& m, std::string_view token, link::Link l, const json::Value& welcome)
    : manager(m), desktop_token(token), link(std::move(l)), enabled(sessions_enabled(welcome)) {
  auto results = unbounded_channel<files::OpResult>();
  file_results_tx = std::move(results.tx);
  file_results = std::move(results.rx);
  auto ends = unbounded_channel<stream::StreamEnd>();
  stream_ends_tx = std::move(ends.tx);
  stream_ends = std::move(ends.rx);
}

Online::~Online() = default;

void Online::watch(ControlReceiver& control, std::shared_ptr<runtime::Doorbell> bell) {
  control_ = &control;
  bell_ = std::move(bell);
}

void Online::watch_room(bool on) {
  if (on == room_watched_) return;
  room_watched_ = on;
  link.outgoing.ring_on_room(on ? bell_ : nullptr);
}

bool Online::stop_pending() {
  if (!stop_ && control_ && (control_->try_receive() || control_->is_closed())) stop_ = true;
  return stop_;
}

runtime::Async<void> Online::send(json::Value message, std::optional<runtime::Deadline> by) {
  // Named first: GCC 12 destroys aggregate temporaries of a co_await twice.
  link::Outgoing item = link::Outgoing::text(json::write(message));
  // Queued, or dropped because the link is gone.
  if (link.outgoing.try_send(std::move(item)) != runtime::SendResult::Full) co_return;
  if (!bell_) {
    if (by) {
      co_await runtime::until(*by, link.outgoing.send(std::move(item)));
    } else {
      co_await link.outgoing.send(std::move(item));
    }
    co_return;
  }
  // Room, the link's end and a stop all ring the loop's doorbell.
  link.outgoing.ring_on_room(bell_);
  runtime::Finally restore([this] { link.outgoing.ring_on_room(room_watched_ ? bell_ : nullptr); });
  for (;;) {
    if (!by && stop_pending()) co_return;
    if (by) {
      const bool rang = co_await runtime::until(*by, bell_->wait());
      if (!rang) co_return;
    } else {
      co_await bell_->wait();
    }
    if (link.outgoing.try_send(std::move(item)) != runtime::SendResult::Full) co_return;
  }
}

void teardown(ActiveSession session) {
  session.files.end();
  session.stream.send(stream::Command::stop());
  // Dropping the session sends a second Stop, lets the thread go, closes
  // the file service and aborts the clipboard watcher.
}

}  // namespace zov_desktop::session
