#pragma once
// One connect attempt up to the accepted welcome: open the connection,
// send "hello", read until the welcome. Neither the attempt's 45-second
// deadline nor the stop request is watched here (the online task does both).

#include <memory>
#include <string_view>
#include <variant>

#include "flavor/flavor.h"
#include "json/json.h"
#include "link/connection.h"
#include "link/end_reason.h"
#include "runtime/asio.h"

namespace zov_desktop::session {

struct Welcomed {
  std::shared_ptr<link::Connection> connection;
  json::Value welcome;  // the accepted "welcome" object
};

// Messages before the welcome: text that is not JSON is dropped silently,
// JSON without a string "t" or of another kind with the warning "frame
// before welcome ignored: {}" (the "t" quoted, or None); binary messages are
// dropped. A welcome whose "v" is not the integer 2 is BadWelcome; a close
// is ClosedBeforeWelcome with closed_by_peer, the end of the stream
// ClosedBeforeWelcome with Io "ended", a read failure Io with its text.
// `step` names the step under way (those of Connection::open, then
// "sending hello", "waiting for the welcome"), for the deadline's report.
runtime::Async<std::variant<Welcomed, link::LinkError>> connect_attempt(std::string_view url, flavor::Flavor flavor,
                                                                        const json::Value& hello,
                                                                        std::string_view& step);

// The welcome's "/settings/enabled" when it is a boolean, else true.
bool sessions_enabled(const json::Value& welcome);

}  // namespace zov_desktop::session
