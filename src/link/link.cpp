#include "link/link.h"

#include <atomic>

#include "link/tasks.h"
#include "runtime/deadline.h"
#include "runtime/queue.h"
#include "timing/timing.h"

namespace zov_desktop::link {
namespace {

runtime::Async<void> grace(runtime::Task writer, runtime::Deadline deadline) {
  // (The result is stored first: GCC 12 mishandles a co_await inside a
  // condition.)
  const bool ended = co_await runtime::until(deadline, writer.join());
  if (!ended) writer.abort();
}

}  // namespace

Link Link::start(const boost::asio::any_io_executor& ex, std::shared_ptr<Connection> conn) {
  conn->clear_timeouts();
  auto [out_tx, out_rx] = runtime::bounded<Outgoing>(kOutgoingCapacity);
  auto [in_tx, in_rx] = runtime::bounded<Incoming>(kIncomingCapacity);
  auto awaiting_pong = std::make_shared<std::atomic<bool>>(false);
  auto reader = runtime::spawn(ex, read_loop(conn, in_tx, awaiting_pong), "link reader");
  auto writer = runtime::spawn(ex, write_loop(conn, std::move(out_rx), awaiting_pong, std::move(in_tx)), "link writer");
  return Link(ex, std::move(out_tx), std::move(in_rx), std::move(reader), std::move(writer));
}

Link Link::detached(OutgoingSender outgoing, IncomingReceiver incoming) {
  return Link(boost::asio::any_io_executor(), std::move(outgoing), std::move(incoming), runtime::Task(), runtime::Task());
}

Link::Link(boost::asio::any_io_executor ex, OutgoingSender out, IncomingReceiver in, runtime::Task r, runtime::Task w)
    : outgoing(std::move(out)), incoming(std::move(in)), reader(std::move(r)), writer(std::move(w)), ex_(std::move(ex)) {}

Link::Link(Link&& other) noexcept
    : outgoing(std::move(other.outgoing)),
      incoming(std::move(other.incoming)),
      reader(std::move(other.reader)),
      writer(std::move(other.writer)),
      ex_(std::exchange(other.ex_, boost::asio::any_io_executor())) {}

Link::~Link() {
  if (!ex_) return;  // moved from
  outgoing.try_send(Outgoing::close(kIdleCloseCode, kIdleCloseReason));
  // A runtime that is shutting down destroys its tasks itself.
  if (ex_.target<runtime::Executor>() && ex_.target<runtime::Executor>()->context().stopped()) return;
  reader.abort();
  runtime::spawn(ex_, grace(writer, runtime::deadline_after(timing::scaled(kCloseDeadline))), "link grace");
}

}  // namespace zov_desktop::link
