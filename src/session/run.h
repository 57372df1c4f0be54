#pragma once
// The online task: from a successful redemption until the agent is idle
// again it holds the relay link (connect, "hello"/"welcome", keep-alive,
// reconnect) and runs the sessions the relay starts.

#include <string>

#include "runtime/asio.h"
#include "session/control.h"
#include "session/manager.h"

namespace zov_desktop::session {

// What a successful redemption hands to the online task, which owns it from
// then on. The ticket and the token are secrets: never logged.
struct Handover {
  std::string ticket;         // the first socket ticket
  std::string desktop_token;  // sent as X-ZOV-Desktop to the device API
  std::string relay_url;      // exactly as received
  std::string staff_name;     // cleaned; may be empty
  std::string model;          // the model text sent with the redemption
  ControlReceiver control;    // stop requests; closes when the manager goes idle
};

// Runs on the runtime until the task ends; its last act is always
// Manager::set_idle with the ending's notice.
runtime::Async<void> run(Manager manager, Handover handover);

}  // namespace zov_desktop::session
