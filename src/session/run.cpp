#include "session/run.h"

#include <chrono>
#include <cmath>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "api/api.h"
#include "api/redeem.h"
#include "log/escape.h"
#include "log/log.h"
#include "protocol/ids.h"
#include "protocol/messages.h"
#include "runtime/deadline.h"
#include "runtime/finally.h"
#include "session/connect.h"
#include "session/last_drop.h"
#include "session/online.h"
#include "timing/timing.h"

namespace zov_desktop::session {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using link::LinkError;

constexpr std::chrono::seconds kAttemptDeadline{45};
constexpr std::uint32_t kMaxFailures = 4;

spdlog::logger& logger() { return log::get("zov_desktop::session"); }

struct Stop {};

// Waits for a stop request or the control queue closing.
runtime::Async<Stop> stop_requested(ControlReceiver& control) {
  co_await control.receive();  // an item or the end: both stop the task
  co_return Stop{};
}

// One attempt under its deadline, abandoned on a stop request.
runtime::Async<std::variant<Welcomed, LinkError, Stop>> attempt(ControlReceiver& control, std::string_view url,
                                                                 flavor::Flavor flavor, const json::Value& hello) {
  using Outcome = std::variant<Welcomed, LinkError, Stop>;
  const auto deadline = runtime::deadline_after(timing::scaled(kAttemptDeadline));
  auto raced = co_await (runtime::until(deadline, connect_attempt(url, flavor, hello)) || stop_requested(control));
  if (raced.index() == 1) co_return Outcome(Stop{});
  auto& done = std::get<0>(raced);
  if (!done) co_return Outcome(LinkError::NoWelcome{});
  if (auto* w = std::get_if<Welcomed>(&*done)) co_return Outcome(std::move(*w));
  co_return Outcome(std::get<LinkError>(std::move(*done)));
}

// Whether a failed attempt is tried again.
bool retried(const LinkError& error) {
  if (std::holds_alternative<LinkError::BadWelcome>(error.value)) return false;
  if (const auto* closed = std::get_if<LinkError::ClosedBeforeWelcome>(&error.value)) {
    if (const auto* peer = std::get_if<link::EndReason::ByPeer>(&closed->reason.value)) {
      return is_temporary_close(peer->code);
    }
  }
  return true;
}

// The next socket ticket, or the device API error ("ticket" for a data
// object without a well-formed ticket).
runtime::Async<api::Result<std::string>> fetch_ticket(const api::Api& api, const std::string& token) {
  auto answer = co_await api.post(std::string(api::kSocketTicketPath), json::Value::object(), token);
  if (!answer) co_return answer.error();
  const auto ticket = json::text_member(answer.value(), "ticket");
  if (!ticket || !protocol::is_ticket(*ticket)) co_return api::ApiError::bad_answer("ticket");
  co_return std::string(*ticket);
}

// Seconds since `since`, counted in the agent's own time (the timing scale
// applied backwards), so that a scaled run reports what a real one would.
double seconds_since(runtime::Clock::time_point since) {
  const auto elapsed = std::chrono::duration<double>(runtime::Clock::now() - since).count();
  return elapsed / timing::scale();
}

}  // namespace

runtime::Async<void> run(Manager manager, Handover handover) {
  const std::string& staff = handover.staff_name;
  ControlReceiver& control = handover.control;
  const flavor::Flavor flavor = manager.api().flavor();

  // However the task ends (even destroyed with the runtime), it ends idle.
  std::string notice = "stopped";
  runtime::Finally go_idle([&] { manager.set_idle(notice); });

  std::string ticket = handover.ticket;
  std::uint32_t failures = 0;
  std::optional<json::Value> last_drop;

  for (;;) {
    manager.set(Status::Connecting{staff});
    const auto hello = protocol::hello(ticket, api::kAgentVersion, handover.model, last_drop);
    auto outcome = co_await attempt(control, handover.relay_url, flavor, hello);
    if (std::holds_alternative<Stop>(outcome)) co_return;  // "stopped"

    bool retry = true;
    if (auto* error = std::get_if<LinkError>(&outcome)) {
      if (!std::holds_alternative<LinkError::ClosedBeforeWelcome>(error->value)) {
        logger().warn("connect: {}", log::escaped(error->display()));
      }
      retry = retried(*error);
    } else {
      auto& welcomed = std::get<Welcomed>(outcome);
      failures = 0;
      manager.set(Status::Online{staff});
      const auto online_since = runtime::Clock::now();
      std::optional<Exit> exit;
      {
        Online online(manager, handover.desktop_token,
                      link::Link::start(co_await boost::asio::this_coro::executor, std::move(welcomed.connection)),
                      welcomed.welcome);
        exit = co_await online_loop(online, control);
      }  // the link is dropped here: close 1000 "idle" when there is room

      if (std::holds_alternative<Exit::Stopped>(exit->value)) co_return;
      if (std::holds_alternative<Exit::Ended>(exit->value)) {
        notice = "ended";
        co_return;
      }
      auto& lost = std::get<Exit::Link>(exit->value);
      logger().info("socket closed: {}", lost.reason.debug());
      if (!is_temporary(lost.reason)) {
        notice = "closed";
        co_return;
      }
      last_drop = session::last_drop(lost.reason, seconds_since(online_since), lost.in_session);
    }

    // The retry rule.
    ++failures;
    if (!retry || failures >= kMaxFailures) {
      notice = "connect_failed";
      co_return;
    }
    const auto backoff = runtime::deadline_after(timing::scaled(std::chrono::seconds(1u << failures)));
    auto waited = co_await (runtime::sleep_until(backoff) || stop_requested(control));
    if (waited.index() == 1) co_return;  // "stopped"

    auto fetched = co_await fetch_ticket(manager.api(), handover.desktop_token);
    if (!fetched) {
      logger().info("socket-ticket: {}", log::escaped(fetched.error().display()));
      notice = "connect_failed";
      co_return;
    }
    ticket = std::move(fetched.value());
  }
}

}  // namespace zov_desktop::session
