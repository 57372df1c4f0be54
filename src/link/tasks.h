#pragma once
// The link's two tasks on the runtime.
//
// read_loop turns received messages into Incoming items, waiting for room
// (a full incoming queue stops reading: back-pressure toward the relay), and
// clears the awaiting-pong flag on every pong. write_loop writes Outgoing
// items and keeps the connection alive: a ping every 40 s, PingTimeout when
// the previous ping got no pong by the next tick, each message (ping
// included) written within 60 s or WriteTimeout. A Close item is written
// within 2 s and ends the writer without a report.
//
// Each task sends at most one Closed report and then ends; a report whose
// receiver is gone is dropped. Reports never wait for room (they go past
// the incoming queue's capacity), so a full incoming queue cannot hold the
// end of the link back. The writer refuses further outgoing items before it
// reports, which lets every sender waiting for room go at once; the reader
// closes the socket after its report, which ends the writer. The writer
// closes the socket whenever it ends, aborted or not, so a reader waiting
// on the connection ends too.

#include <atomic>
#include <chrono>
#include <memory>

#include "link/connection.h"
#include "link/intake.h"
#include "link/items.h"
#include "runtime/asio.h"

namespace zov_desktop::link {

inline constexpr std::chrono::seconds kKeepAlive{40};
inline constexpr std::chrono::seconds kWriteDeadline{60};
inline constexpr std::chrono::seconds kCloseDeadline{2};

using AwaitingPong = std::shared_ptr<std::atomic<bool>>;

runtime::Async<void> read_loop(std::shared_ptr<Connection> conn, IncomingSender incoming, AwaitingPong awaiting_pong);

runtime::Async<void> write_loop(std::shared_ptr<Connection> conn, OutgoingReceiver outgoing, AwaitingPong awaiting_pong,
                                IncomingSender incoming);

}  // namespace zov_desktop::link
