#include "session/system.h"

#include "lockout/lockout.h"
#include "permissions/permissions.h"
#include "sysinfo/sysinfo.h"

namespace zov_desktop::session {

System System::real() {
  return System{
      [] { return permissions::check(); },
      [](const permissions::Missing& missing) { permissions::request_missing(missing); },
      [] { return sysinfo::model(); },
      [] { return sysinfo::device_name(); },
      [] { return lockout::unix_now(); },
  };
}

}  // namespace zov_desktop::session
