#pragma once
// The state behind the manager's mutex. Internal to the session module.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "lockout/lockout.h"
#include "session/control.h"
#include "session/manager.h"
#include "session/status.h"

namespace zov_desktop::session {

// The lock end to show and to refuse with at `now`, none when unlocked; a
// lock end more than 900 s ahead is brought back to that first, and saved.
// With the manager's mutex held.
inline std::optional<std::uint64_t> current_lock(lockout::Lockout& l, const std::filesystem::path& path,
                                                 std::uint64_t now) {
  if (l.bound(now)) l.save(path);
  return l.locked(now) ? l.locked_until : std::nullopt;
}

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
