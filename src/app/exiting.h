#pragma once

#include <atomic>

namespace zov_desktop::app {

// Set once, when a quit is deferred because the agent is not idle; never
// cleared. While set, the main window is not brought back and the next exit
// request goes through. Set and read on the main thread.
extern std::atomic<bool> EXITING;  // NOLINT: the process-wide flag

}  // namespace zov_desktop::app
