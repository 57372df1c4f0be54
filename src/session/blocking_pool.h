#pragma once
// The pool that a session's pasteboard reads and writes run on. Internal to
// the session module.

#include "clipboard/on_pool.h"

namespace zov_desktop::session {

// One thread of this module's own, made on first use and kept for the
// process: pasteboard calls block for up to a few seconds and must not hold
// up the runtime thread.
clipboard::BlockingExecutor blocking_pool();

}  // namespace zov_desktop::session
