#include "link/tasks.h"

#include "log/log.h"

namespace zov_desktop::link {
namespace {

bool aborted(const boost::asio::cancellation_state& state) {
  return state.cancelled() != boost::asio::cancellation_type::none;
}

}  // namespace

runtime::Async<void> read_loop(std::shared_ptr<Connection> conn, IncomingSender incoming, AwaitingPong awaiting_pong) {
  auto& logger = log::get("zov_desktop::link");
  conn->on_pong([flag = awaiting_pong] { flag->store(false); });
  for (;;) {
    // Not interruptible: an abort while this read runs must leave the
    // connection to the writer, which may still be sending the close
    // message. The read ends when the writer is done with the socket.
    Message m = co_await conn->read(Interruptible::No);
    if (aborted(co_await boost::asio::this_coro::cancellation_state)) co_return;

    std::optional<Incoming> item;
    bool last = false;
    switch (m.kind) {
      case Message::Kind::Text: {
        auto taken = take_text(m.data);
        if (auto* refused = std::get_if<TextRefusal>(&taken)) {
          logger.warn("{}", warning(*refused));
          continue;
        }
        item = Incoming{Incoming::Json{std::move(std::get<json::Value>(taken))}};
        break;
      }
      case Message::Kind::Binary:
        item = Incoming{Incoming::Binary{Bytes(m.data.begin(), m.data.end())}};
        break;
      case Message::Kind::Close:
        item = Incoming{Incoming::Closed{closed_by_peer(m.close)}};
        last = true;
        break;
      case Message::Kind::Ended:
        item = Incoming{Incoming::Closed{EndReason::Io{"ended without a close frame"}}};
        last = true;
        break;
      case Message::Kind::Failed:
        item = Incoming{Incoming::Closed{EndReason::Io{std::move(m.data)}}};
        last = true;
        break;
    }
    if (last) {
      // Queued without waiting, so a full incoming queue cannot hold the
      // end back; the socket then closes, which ends a write still in
      // flight and with it the writer, so nothing waits for room in the
      // outgoing queue of a link that has ended.
      incoming.force_send(std::move(*item));
      conn->close_socket();
      co_return;
    }
    const bool queued = co_await incoming.send(std::move(*item));
    if (!queued) co_return;  // the online task let go
  }
}

}  // namespace zov_desktop::link
