#pragma once
// Starting an X server process for a test: the server picks a free display
// number and writes it to a pipe (-displayfd), so tests never collide.

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zov_desktop::test {

struct XProcess {
  pid_t pid = -1;
  std::string display;  // ":N"
};

// Runs `program` with "-displayfd <fd>" followed by `args`, its output
// silenced; `parent_display` becomes its DISPLAY when given (nested servers).
// Throws when the server does not report its display within 15 s, with the
// end of what it wrote to standard error.
XProcess start_x_process(const std::string& program, const std::vector<std::string>& args,
                         const std::optional<std::string>& parent_display = std::nullopt);

// Stops what start_x_process started: SIGTERM, then SIGKILL after 20 s.
void stop_x_process(XProcess& process);

}  // namespace zov_desktop::test
