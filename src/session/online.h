#pragma once
// The online task's state for one open link, from its welcome until the
// online loop ends, and why that loop ended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.h"
#include "link/end_reason.h"
#include "link/link.h"
#include "runtime/asio.h"
#include "runtime/deadline.h"
#include "runtime/doorbell.h"
#include "runtime/queue.h"
#include "session/active_session.h"
#include "session/control.h"
#include "session/manager.h"
#include "stream/command.h"

namespace zov_desktop::session {

struct Exit {
  // The link ended; `in_session` tells whether a session was running then.
  struct Link {
    link::EndReason reason;
    bool in_session = false;
  };
  // A stop request, or the control queue closing.
  struct Stopped {};
  // The relay ended the session, or the streaming thread ended by itself.
  struct Ended {};

  std::variant<Link, Stopped, Ended> value;
};

// The "session.end" reason for a stream end: CaptureFailed
// "capture_unavailable", ProtocolFailed "vnc_closed", LinkClosed
// "device_lost".
std::string_view stream_end_reason(stream::StreamEnd kind);

class Online {
 public:
  // Empty session slot, fresh file-operation and stream-end queues, the
  // link, and whether the welcome lets sessions start.
  Online(Manager& manager, std::string_view desktop_token, link::Link link, const json::Value& welcome);
  // Out of line, as ActiveSession's (GCC 12, -Wmismatched-new-delete).
  ~Online();

  // Queues one control message (compact JSON), waiting for room; dropped
  // silently once the link's writer is gone. Without `by`, a stop request
  // also ends the wait (the message is dropped and the loop serves the stop
  // next), so a relay that stops reading cannot hold a stop back; with
  // `by`, the wait ends there at the latest.
  runtime::Async<void> send(json::Value message, std::optional<runtime::Deadline> by = std::nullopt);

  // The loop's control queue and doorbell, watched by send() while it waits.
  void watch(ControlReceiver& control, std::shared_ptr<runtime::Doorbell> bell);
  // Whether room in the outgoing queue rings the loop's doorbell.
  void watch_room(bool on);
  // Whether a stop request was taken (by send()) or the control queue has
  // closed; the loop serves it before anything else.
  bool stop_pending();

  // The relay-message handler: one control message from the relay, handled
  // to completion. None to go on, or the loop's end (Ended, only for a
  // "session.end" naming the running session).
  runtime::Async<std::optional<Exit>> handle(json::Value message);

  // "session.start": confirmation, stream, file service and clipboard under
  // the start rules; fills the slot only when "session.accept" went out.
  runtime::Async<void> start_session(json::Value message);

  std::optional<ActiveSession> session;
  files::ResultSender file_results_tx;
  files::ResultReceiver file_results;
  Manager& manager;
  std::string_view desktop_token;
  link::Link link;
  runtime::Sender<stream::StreamEnd> stream_ends_tx;
  runtime::Receiver<stream::StreamEnd> stream_ends;
  bool enabled = true;

 private:
  ControlReceiver* control_ = nullptr;
  std::shared_ptr<runtime::Doorbell> bell_;
  bool room_watched_ = false;
  bool stop_ = false;
};

// The online loop: waits for the first of the control queue, the link's
// incoming queue, the stream-end queue, the file-operation results and the
// download pump (a random branch first on every pass) and handles it.
runtime::Async<Exit> online_loop(Online& online, ControlReceiver& control);

// Ends a session already taken out of the slot, without any message: the
// file service's end, the stream's Stop, then the drop of the rest.
void teardown(ActiveSession session);

}  // namespace zov_desktop::session
