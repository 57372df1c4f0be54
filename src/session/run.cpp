#include "session/run.h"

#include <chrono>
#include <cmath>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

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

// A failed attempt, with the step it was in (for a cut by the deadline).
struct Failed {
  LinkError error;
  std::string_view step;
};

// Waits for a stop request or the control queue closing.
runtime::Async<Stop> stop_requested(ControlReceiver& control) {
  co_await control.receive();  // an item or the end: both stop the task
  co_return Stop{};
}

// One attempt under its deadline, abandoned on a stop request.
runtime::Async<std::variant<Welcomed, Failed, Stop>> attempt(ControlReceiver& control, std::string_view url,
                                                              flavor::Flavor flavor, const json::Value& hello) {
  using Outcome = std::variant<Welcomed, Failed, Stop>;
  std::string_view step = "starting";
  const auto deadline = runtime::deadline_after(timing::scaled(kAttemptDeadline));
  auto raced =
      co_await (runtime::until(deadline, connect_attempt(url, flavor, hello, step)) || stop_requested(control));
  if (raced.index() == 1) co_return Outcome(Stop{});
  auto& done = std::get<0>(raced);
  if (!done) co_return Outcome(Failed{LinkError::NoWelcome{}, step});
  if (auto* w = std::get_if<Welcomed>(&*done)) co_return Outcome(std::move(*w));
  co_return Outcome(Failed{std::get<LinkError>(std::move(*done)), step});
}

// Why an attempt failed, for its log line: where a cut attempt hung, what
// ended a connection before its welcome (the relay's close or the
// connection's own end), else the error's text. Outside texts escaped.
std::string failure_text(const Failed& failed) {
  const LinkError& error = failed.error;
  if (std::holds_alternative<LinkError::NoWelcome>(error.value)) {
    return error.display() + " (still " + std::string(failed.step) + ")";
  }
  if (const auto* closed = std::get_if<LinkError::ClosedBeforeWelcome>(&error.value)) {
    if (const auto* peer = std::get_if<link::EndReason::ByPeer>(&closed->reason.value)) {
      return error.display() + ": code " + std::to_string(peer->code) + ", reason \"" + log::escaped(peer->reason) +
             "\"";
    }
    if (const auto* io = std::get_if<link::EndReason::Io>(&closed->reason.value)) {
      return error.display() + ": " + log::escaped(io->text);
    }
  }
  return log::escaped(error.display());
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
    std::optional<std::string> failure;  // why the attempt failed
    if (auto* failed = std::get_if<Failed>(&outcome)) {
      failure = failure_text(*failed);
      retry = retried(failed->error);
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

    // The retry rule. Every failed attempt leaves one line with its reason
    // and what follows, so that support can tell a customer's network from
    // the relay.
    ++failures;
    const bool again = retry && failures < kMaxFailures;
    const auto wait = timing::scaled(std::chrono::seconds(1u << failures));
    if (failure) {
      logger().warn("connect: {}; {}", *failure,
                    again ? fmt::format("next attempt in {:g} s", std::chrono::duration<double>(wait).count())
                          : std::string("no further attempt"));
    }
    if (!again) {
      notice = "connect_failed";
      co_return;
    }
    const auto backoff = runtime::deadline_after(wait);
    auto waited = co_await (runtime::sleep_until(backoff) || stop_requested(control));
    if (waited.index() == 1) co_return;  // "stopped"

    auto fetched = co_await fetch_ticket(manager.api(), handover.desktop_token);
    if (!fetched) {
      // A device API out of reach is network trouble; a refusal or a bad
      // answer is the API's own word.
      const auto& error = fetched.error();
      logger().log(error.kind() == api::ApiError::Kind::Network ? spdlog::level::warn : spdlog::level::info,
                   "socket-ticket: {}; no further attempt", log::escaped(error.display()));
      notice = "connect_failed";
      co_return;
    }
    ticket = std::move(fetched.value());
  }
}

}  // namespace zov_desktop::session
