#pragma once
// The state behind the manager's mutex. Internal to the session module.

#include <cstdint>
#include <mutex>
#include <optional>

#include "lockout/lockout.h"
#include "session/control.h"
#include "session/manager.h"
#include "session/status.h"

namespace zov_desktop::session {

struct Manager::Shared {
  std::mutex mutex;
  lockout::Lockout lockout;
  Status status;
  std::optional<ControlSender> control;
  // Set while a redemption is between its busy test and its end, so a second
  // call answers busy even before the status shows redeeming.
  bool redeeming = false;
  // Every stored status takes the next number; a report older than the last
  // one delivered is dropped, so the sink never sees statuses out of order.
  std::uint64_t stored = 0;

  std::recursive_mutex report_mutex;  // a sink may store a status from inside
  std::uint64_t reported = 0;
};

}  // namespace zov_desktop::session
