#include "session/connect.h"

#include <boost/system/system_error.hpp>

#include "log/escape.h"
#include "log/log.h"

namespace zov_desktop::session {

using link::LinkError;
using Result = std::variant<Welcomed, LinkError>;

namespace {

// A failure that only echoes the attempt's deadline (its operations end
// with "Operation canceled") is the deadline's, not a failure of its own.
runtime::Async<void> unless_cut() {
  const auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
}

}  // namespace

runtime::Async<Result> connect_attempt(std::string_view url, flavor::Flavor flavor, const json::Value& hello,
                                       std::string_view& step) {
  auto opened = co_await link::Connection::open(url, flavor, &step);
  co_await unless_cut();
  if (auto* why = std::get_if<std::string>(&opened)) co_return Result(LinkError::Connect{std::move(*why)});
  auto conn = std::get<std::shared_ptr<link::Connection>>(std::move(opened));

  step = "sending hello";
  auto failed = co_await conn->write_text(json::write(hello));
  co_await unless_cut();
  if (failed) co_return Result(LinkError::Connect{std::move(*failed)});
  step = "waiting for the welcome";

  auto& logger = log::get("zov_desktop::link");
  for (;;) {
    link::Message m = co_await conn->read(link::Interruptible::Yes);
    co_await unless_cut();
    switch (m.kind) {
      case link::Message::Kind::Text: {
        auto value = json::parse(m.data);
        if (!value) break;  // not JSON: dropped without a word
        const auto t = json::text_member(*value, "t");
        if (!t) {
          logger.warn("frame before welcome ignored: None");
          break;
        }
        if (*t != "welcome") {
          logger.warn("frame before welcome ignored: \"{}\"", log::escaped(*t, 64));
          break;
        }
        if (json::uint_member(*value, "v") != std::optional<std::uint64_t>(2)) co_return Result(LinkError::BadWelcome{});
        co_return Result(Welcomed{std::move(conn), std::move(*value)});
      }
      case link::Message::Kind::Binary:
        break;
      case link::Message::Kind::Close:
        co_return Result(LinkError::ClosedBeforeWelcome{link::closed_by_peer(m.close)});
      case link::Message::Kind::Ended:
        co_return Result(LinkError::ClosedBeforeWelcome{link::EndReason::Io{"ended"}});
      case link::Message::Kind::Failed:
        co_return Result(LinkError::ClosedBeforeWelcome{link::EndReason::Io{std::move(m.data)}});
    }
  }
}

bool sessions_enabled(const json::Value& welcome) {
  const auto* settings = json::member(welcome, "settings");
  if (!settings) return true;
  return json::bool_member(*settings, "enabled").value_or(true);
}

}  // namespace zov_desktop::session
