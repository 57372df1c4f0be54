#include "session/online.h"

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
  auto results = unbounded_channel<json::Value>();
  file_results_tx = std::move(results.tx);
  file_results = std::move(results.rx);
  auto ends = unbounded_channel<stream::StreamEnd>();
  stream_ends_tx = std::move(ends.tx);
  stream_ends = std::move(ends.rx);
}

Online::~Online() = default;

runtime::Async<void> Online::send(json::Value message) {
  // Named first: GCC 12 destroys aggregate temporaries of a co_await twice.
  link::Outgoing item = link::Outgoing::text(json::write(message));
  co_await link.outgoing.send(std::move(item));  // a closed link drops it
}

void teardown(ActiveSession session) {
  session.files.end();
  session.stream.send(stream::Command::stop());
  // Dropping the session sends a second Stop, lets the thread go, closes
  // the file service and aborts the clipboard watcher.
}

}  // namespace zov_desktop::session
