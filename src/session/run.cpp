#include "session/run.h"

namespace zov_desktop::session {

// The relay link is not built yet: nothing is started after a redemption.
runtime::Async<void> run(Manager, Handover) { co_return; }

}  // namespace zov_desktop::session
