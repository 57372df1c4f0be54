#include "session/system.h"

#include "lockout/lockout.h"
#include "permissions/permissions.h"
#include "session/run.h"
#include "sysinfo/sysinfo.h"

namespace zov_desktop::session {

System System::real() {
  return System{
      [] { return permissions::check(); },
      [](const permissions::Missing& missing) { permissions::request_missing(missing); },
      [] { return sysinfo::model(); },
      [] { return sysinfo::device_name(); },
      [] { return lockout::unix_now(); },
      [](Manager manager, Handover handover) { return run(std::move(manager), std::move(handover)); },
      {},
      {},
  };
}

}  // namespace zov_desktop::session
