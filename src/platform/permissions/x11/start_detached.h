#pragma once
// Starting a helper program without waiting for it.

#include <functional>
#include <string>

#include <sys/types.h>

namespace zov_desktop::platform::permissions::x11 {

// Starts `program` (a path, not searched in PATH) with the one argument
// `argument` and the agent's environment and standard streams. The child gets
// the default SIGPIPE disposition although the agent ignores the signal (a
// tool that writes into a closed pipe should end, as it would from a shell).
// A small detached thread waits for the child, so none stays a zombie, and
// then runs `ended` (when given); without that thread `ended` runs at once.
// Returns the child's process id, or -1 when it could not be started.
pid_t start_detached(const std::string& program, const std::string& argument, std::function<void()> ended = {});

}  // namespace zov_desktop::platform::permissions::x11
