#pragma once
// The relay link: one open connection, from the relay's "welcome" until the
// online task lets it go, turned into two bounded queues. Any part of the
// agent may queue Outgoing items (clones of `outgoing`); only the online task
// receives Incoming items. The receiver reports the queue closed once the
// reader and the writer have both ended and everything was received.
//
// Dropping the Link (destroying it): queues Close 1000 "idle" when there is
// room (nothing when the queue is full or closed), aborts the reader at once
// and gives the writer 2 s to finish before it is aborted as well; items
// that other senders still queue are written until then.
//
// Threads: start and destruction on the runtime thread (the online task).
// Move-only.

#include <memory>

#include "link/connection.h"
#include "link/items.h"
#include "runtime/asio.h"
#include "runtime/task.h"

namespace zov_desktop::link {

inline constexpr std::uint16_t kIdleCloseCode = 1000;
inline constexpr std::string_view kIdleCloseReason = "idle";

class Link {
 public:
  // Starts the reader and the writer on `ex` over `conn`, which has just
  // received its welcome; the connection's own time-outs are switched off.
  static Link start(const boost::asio::any_io_executor& ex, std::shared_ptr<Connection> conn);

  // A link over queues that the caller holds, with no connection and no
  // tasks; dropping it does nothing. Drives the online task's handlers
  // without a relay.
  static Link detached(OutgoingSender outgoing, IncomingReceiver incoming);

  Link(Link&& other) noexcept;
  Link& operator=(Link&&) = delete;
  Link(const Link&) = delete;
  ~Link();

  OutgoingSender outgoing;   // capacity 16
  IncomingReceiver incoming;  // capacity 64
  runtime::Task reader;
  runtime::Task writer;

 private:
  Link(boost::asio::any_io_executor ex, OutgoingSender out, IncomingReceiver in, runtime::Task r, runtime::Task w);
  boost::asio::any_io_executor ex_;
};

}  // namespace zov_desktop::link
