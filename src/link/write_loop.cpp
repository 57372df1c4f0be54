#include "link/tasks.h"

#include <boost/asio/as_tuple.hpp>

#include "runtime/deadline.h"
#include "runtime/doorbell.h"
#include "runtime/finally.h"
#include "runtime/task.h"
#include "timing/timing.h"

namespace zov_desktop::link {
namespace {

namespace asio = boost::asio;

bool aborted(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

// One write in flight, shared by the writer and the coroutine doing it, so
// that the writer can stop waiting (deadline, abort) while the write itself
// runs on until the socket is closed.
struct InFlight {
  explicit InFlight(const asio::any_io_executor& ex) : wake(ex) {}
  asio::steady_timer wake;
  bool done = false;
  std::optional<std::string> error;
};

struct Ping {};
using Job = std::variant<Outgoing::Text, Outgoing::Binary, Outgoing::Close, Ping>;

runtime::Async<void> perform(std::shared_ptr<Connection> conn, std::shared_ptr<InFlight> state, Job job) {
  std::optional<std::string> error;
  if (auto* t = std::get_if<Outgoing::Text>(&job)) {
    error = co_await conn->write_text(t->text);
  } else if (auto* b = std::get_if<Outgoing::Binary>(&job)) {
    error = co_await conn->write_binary(b->bytes);
  } else if (auto* c = std::get_if<Outgoing::Close>(&job)) {
    error = co_await conn->close(c->code, c->reason);
  } else {
    error = co_await conn->ping();
  }
  state->error = std::move(error);
  state->done = true;
  state->wake.cancel();
}

enum class Written { Ok, Failed, TimedOut };

struct WriteOutcome {
  Written how = Written::Ok;
  std::string error;
};

// Runs `job` and waits for it until `deadline`. The job is not cut at the
// deadline: the caller decides what happens to the socket first.
runtime::Async<WriteOutcome> write_by(std::shared_ptr<Connection> conn, Job job, runtime::Deadline deadline) {
  auto ex = co_await asio::this_coro::executor;
  auto state = std::make_shared<InFlight>(ex);
  state->wake.expires_at(deadline);
  runtime::spawn(ex, perform(conn, state, std::move(job)), "link write");
  while (!state->done && runtime::Clock::now() < deadline) {
    co_await state->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    if (aborted(co_await asio::this_coro::cancellation_state)) {
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
  if (!state->done) co_return WriteOutcome{Written::TimedOut, {}};
  if (state->error) co_return WriteOutcome{Written::Failed, std::move(*state->error)};
  co_return WriteOutcome{};
}

}  // namespace

runtime::Async<void> write_loop(std::shared_ptr<Connection> conn, OutgoingReceiver outgoing, AwaitingPong awaiting_pong,
                                IncomingSender incoming) {
  // However the writer ends, the socket goes with it: a write still in
  // flight fails and a reader waiting on the connection wakes up.
  runtime::Finally close_socket([conn] { conn->close_socket(); });

  // The end report: first every sender still waiting for room in the
  // outgoing queue is let go (the online task, the streaming thread, the
  // clipboard watcher), then the report is queued without waiting. Waiting
  // for room could wait forever: the online task that would make it may be
  // the very sender waiting on this writer.
  auto report = [&](EndReason reason) {
    outgoing.close();
    incoming.force_send(Incoming{Incoming::Closed{std::move(reason)}});
  };

  auto bell = std::make_shared<runtime::Doorbell>();
  outgoing.ring_on_change(bell);
  const auto period = timing::scaled(kKeepAlive);
  runtime::Deadline next_tick = runtime::Clock::now() + period;

  for (;;) {
    std::optional<Outgoing> item;
    bool tick = false;
    bool closed = false;
    const std::size_t first = runtime::random_index(2);
    for (std::size_t i = 0; i < 2 && !tick && !item && !closed; ++i) {
      if ((first + i) % 2 == 0) {
        tick = runtime::Clock::now() >= next_tick;
      } else if ((item = outgoing.try_receive())) {
      } else {
        closed = outgoing.is_closed();
      }
    }
    if (!tick && !item && !closed) {
      co_await runtime::until(next_tick, bell->wait());
      continue;
    }
    if (closed) co_return;

    Job job = Ping{};
    if (tick) {
      next_tick += period;  // missed ticks follow one after another
      if (awaiting_pong->exchange(true)) {
        report(EndReason::PingTimeout{});
        co_return;
      }
    } else if (auto* close = std::get_if<Outgoing::Close>(&item->value)) {
      // Given up silently when it cannot be written in time.
      co_await write_by(conn, *close, runtime::deadline_after(timing::scaled(kCloseDeadline)));
      co_return;
    } else if (auto* text = std::get_if<Outgoing::Text>(&item->value)) {
      job = std::move(*text);
    } else {
      job = std::move(std::get<Outgoing::Binary>(item->value));
    }

    auto outcome = co_await write_by(conn, std::move(job), runtime::deadline_after(timing::scaled(kWriteDeadline)));
    if (outcome.how == Written::TimedOut) {
      // Reported before the socket closes, so that the reader's failure,
      // which the closing causes, comes second.
      report(EndReason::WriteTimeout{});
      co_return;
    }
    if (outcome.how == Written::Failed) {
      report(EndReason::Io{std::move(outcome.error)});
      co_return;
    }
  }
}

}  // namespace zov_desktop::link
