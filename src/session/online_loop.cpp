#include "session/online.h"

#include <chrono>

#include "protocol/messages.h"
#include "runtime/deadline.h"
#include "runtime/doorbell.h"
#include "timing/timing.h"

// GCC 12 takes the frees that it inlines into these coroutines (the
// session's parts, the queue handles) for frees of the coroutine frame and
// reports a mismatched delete; the frame is allocated and freed by Asio's
// own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zov_desktop::session {
namespace {

// Time for the writer to send what was queued before the link is dropped.
constexpr std::chrono::milliseconds kFlushWait{300};

runtime::Async<void> flush_wait() { co_await runtime::sleep_until(runtime::deadline_after(timing::scaled(kFlushWait))); }

std::optional<ActiveSession> take(std::optional<ActiveSession>& slot) { return std::exchange(slot, std::nullopt); }

enum class Branch { Control, Incoming, StreamEnd, FileResult, Download };
constexpr std::size_t kBranches = 5;

using OutgoingPermit = runtime::Permit<link::Outgoing>;

// One pass: the first branch that is ready, polled from a random one in
// cyclic order, without taking anything from the others.
struct Ready {
  Branch branch;
  std::optional<link::Incoming> incoming = {};
  std::optional<stream::StreamEnd> stream_end = {};
  std::optional<files::OpResult> file_result = {};
  std::optional<OutgoingPermit> permit = {};
};

bool download_pending(const Online& online) { return online.session && online.session->files.download_pending(); }

std::optional<Ready> poll(Online& online, ControlReceiver& control) {
  // A stop taken while a send waited is served before anything else.
  if (online.stop_pending()) return Ready{.branch = Branch::Control};
  const std::size_t first = runtime::random_index(kBranches);
  for (std::size_t i = 0; i < kBranches; ++i) {
    switch (static_cast<Branch>((first + i) % kBranches)) {
      case Branch::Control:
        if (control.try_receive() || control.is_closed()) return Ready{.branch = Branch::Control};
        break;
      case Branch::Incoming:
        if (auto item = online.link.incoming.try_receive()) {
          return Ready{.branch = Branch::Incoming, .incoming = std::move(item)};
        }
        if (online.link.incoming.is_closed()) return Ready{.branch = Branch::Incoming};
        break;
      case Branch::StreamEnd:
        if (auto kind = online.stream_ends.try_receive()) return Ready{.branch = Branch::StreamEnd, .stream_end = kind};
        break;
      case Branch::FileResult:
        if (auto result = online.file_results.try_receive()) {
          return Ready{.branch = Branch::FileResult, .file_result = std::move(result)};
        }
        break;
      case Branch::Download:
        // Only while the session's download has frames left; the place is
        // reserved before anything is read from disk.
        if (download_pending(online)) {
          if (auto permit = online.link.outgoing.try_reserve()) {
            return Ready{.branch = Branch::Download, .permit = std::move(permit)};
          }
        }
        break;
    }
  }
  return std::nullopt;
}

// One download frame into the reserved place; a read failure's second
// message follows in order. Nothing to send gives the place back.
runtime::Async<void> pump(Online& online, OutgoingPermit permit) {
  if (!online.session) co_return;
  auto frame = online.session->files.next_download_frame();
  if (!frame || frame->empty()) co_return;
  permit.send(link::Outgoing::text(json::write(frame->front())));
  for (std::size_t i = 1; i < frame->size(); ++i) co_await online.send(std::move((*frame)[i]));
}

}  // namespace

runtime::Async<Exit> online_loop(Online& online, ControlReceiver& control) {
  auto bell = std::make_shared<runtime::Doorbell>();
  control.ring_on_change(bell);
  online.link.incoming.ring_on_change(bell);
  online.stream_ends.ring_on_change(bell);
  online.file_results.ring_on_change(bell);
  online.watch(control, bell);

  for (;;) {
    // Room in the outgoing queue wakes the loop only while a download waits
    // for it; otherwise every frame the writer sends would.
    online.watch_room(download_pending(online));
    auto ready = poll(online, control);
    if (!ready) {
      co_await bell->wait();
      continue;
    }
    switch (ready->branch) {
      case Branch::Control: {
        // The user's stop. Its "session.end" waits for room no longer than
        // the wait that follows it: a relay that does not read must not
        // hold the stop back.
        if (auto s = take(online.session)) {
          json::Value end = protocol::session_end(s->session_uid, "user_stopped");
          co_await online.send(std::move(end), runtime::deadline_after(timing::scaled(kFlushWait)));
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
        } else if (auto* binary = std::get_if<link::Incoming::Binary>(&item)) {
          // For the running session's stream; without one, dropped.
          if (online.session) online.session->stream.send(stream::Command::data(std::move(binary->bytes)));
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
        // A stream whose send failed because the link has ended leaves the
        // end to the link's own report, already queued: a temporary loss
        // then reconnects instead of ending the task.
        if (*ready->stream_end == stream::StreamEnd::LinkClosed && online.link.outgoing.is_closed()) break;
        auto s = take(online.session);
        if (!s) break;  // a stream end without a session: dropped
        json::Value end = protocol::session_end(s->session_uid, stream_end_reason(*ready->stream_end));
        co_await online.send(std::move(end));
        teardown(std::move(*s));
        co_await flush_wait();
        co_return Exit{Exit::Ended{}};
      }
      case Branch::FileResult:
        // Only the running operation's own result goes to the viewer.
        if (online.session && online.session->files.op_finished(*ready->file_result)) {
          co_await online.send(std::move(ready->file_result->message));
        }
        break;
      case Branch::Download:
        co_await pump(online, std::move(*ready->permit));
        break;
    }
  }
}

}  // namespace zov_desktop::session
