#include "session/online.h"

#include <chrono>

#include "protocol/messages.h"
#include "runtime/deadline.h"
#include "runtime/doorbell.h"
#include "timing/timing.h"

namespace zov_desktop::session {
namespace {

// Time for the writer to send what was queued before the link is dropped.
constexpr std::chrono::milliseconds kFlushWait{300};

runtime::Async<void> flush_wait() { co_await runtime::sleep_until(runtime::deadline_after(timing::scaled(kFlushWait))); }

std::optional<ActiveSession> take(std::optional<ActiveSession>& slot) { return std::exchange(slot, std::nullopt); }

enum class Branch { Control, Incoming, StreamEnd, FileResult, Download };
constexpr std::size_t kBranches = 5;

// One pass: the first branch that is ready, polled from a random one in
// cyclic order, without taking anything from the others.
struct Ready {
  Branch branch;
  std::optional<link::Incoming> incoming;
  std::optional<StreamEndKind> stream_end;
  std::optional<json::Value> file_result;
};

std::optional<Ready> poll(Online& online, ControlReceiver& control) {
  const std::size_t first = runtime::random_index(kBranches);
  for (std::size_t i = 0; i < kBranches; ++i) {
    switch (static_cast<Branch>((first + i) % kBranches)) {
      case Branch::Control:
        if (control.try_receive() || control.is_closed()) return Ready{Branch::Control, {}, {}, {}};
        break;
      case Branch::Incoming:
        if (auto item = online.link.incoming.try_receive()) return Ready{Branch::Incoming, std::move(item), {}, {}};
        if (online.link.incoming.is_closed()) return Ready{Branch::Incoming, {}, {}, {}};
        break;
      case Branch::StreamEnd:
        if (auto kind = online.stream_ends.try_receive()) return Ready{Branch::StreamEnd, {}, kind, {}};
        break;
      case Branch::FileResult:
        if (auto result = online.file_results.try_receive()) return Ready{Branch::FileResult, {}, {}, std::move(result)};
        break;
      case Branch::Download:
        // Enabled only while a session runs a download; none does yet.
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

runtime::Async<Exit> online_loop(Online& online, ControlReceiver& control) {
  auto bell = std::make_shared<runtime::Doorbell>();
  control.ring_on_change(bell);
  online.link.incoming.ring_on_change(bell);
  online.stream_ends.ring_on_change(bell);
  online.file_results.ring_on_change(bell);

  for (;;) {
    auto ready = poll(online, control);
    if (!ready) {
      co_await bell->wait();
      continue;
    }
    switch (ready->branch) {
      case Branch::Control: {
        // The user's stop.
        if (auto s = take(online.session)) {
          co_await online.send(protocol::session_end(s->session_uid, "user_stopped"));
          teardown(std::move(*s));
        }
        co_await flush_wait();
        co_return Exit{Exit::Stopped{}};
      }
      case Branch::Incoming: {
        if (!ready->incoming) {
          // Reader and writer both gone without a report.
          const bool in_session = online.session.has_value();
          co_return Exit{Exit::Link{link::EndReason::Io{"link ended"}, in_session}};
        }
        auto& item = ready->incoming->value;
        if (auto* json = std::get_if<link::Incoming::Json>(&item)) {
          auto exit = co_await online.handle(std::move(json->value));
          if (exit) co_return std::move(*exit);
        } else if (std::holds_alternative<link::Incoming::Binary>(item)) {
          // For the running session's stream; without one, dropped.
        } else {
          auto& closed = std::get<link::Incoming::Closed>(item);
          auto s = take(online.session);
          const bool in_session = s.has_value();
          if (s) teardown(std::move(*s));
          co_return Exit{Exit::Link{std::move(closed.reason), in_session}};
        }
        break;
      }
      case Branch::StreamEnd: {
        auto s = take(online.session);
        if (!s) break;  // a stream end without a session: dropped
        co_await online.send(protocol::session_end(s->session_uid, stream_end_reason(*ready->stream_end)));
        teardown(std::move(*s));
        co_await flush_wait();
        co_return Exit{Exit::Ended{}};
      }
      case Branch::FileResult:
        // Forwarded only for the running session's own operation; with no
        // file service yet, nothing is.
        break;
      case Branch::Download:
        break;
    }
  }
}

}  // namespace zov_desktop::session
