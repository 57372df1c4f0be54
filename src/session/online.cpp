#include "session/online.h"

#include "log/escape.h"
#include "log/log.h"
#include "session/connect.h"

namespace zov_desktop::session {

std::string_view stream_end_reason(StreamEndKind kind) {
  switch (kind) {
    case 0: return "capture_unavailable";
    case 1: return "vnc_closed";
    default: return "device_lost";
  }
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
  auto ends = unbounded_channel<StreamEndKind>();
  stream_ends_tx = std::move(ends.tx);
  stream_ends = std::move(ends.rx);
}

runtime::Async<void> Online::send(json::Value message) {
  co_await link.outgoing.send(link::Outgoing::text(json::write(message)));
}

runtime::Async<std::optional<Exit>> Online::handle(json::Value message) {
  // Sessions are not started from here yet: every kind is passed over.
  const auto t = json::text_member(message, "t").value_or("");
  log::get("zov_desktop::session").debug("ignored {}", log::escaped(t, 64));
  co_return std::nullopt;
}

void teardown(ActiveSession session) {
  // The stream's Stop, the file service's end and the watcher's abort come
  // with the session's parts; dropping the session lets them go.
  (void)session;
}

}  // namespace zov_desktop::session
