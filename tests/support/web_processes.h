#pragma once
// Finding the web processes that WebKit started for a program, to end them
// as memory pressure or a WebKit fault would.

#include <sys/types.h>

#include <vector>

namespace zov_desktop::test {

// The live processes named "WebKitWebProcess" below `ancestor` (started by it
// directly or through a sandbox launcher).
std::vector<pid_t> web_processes(pid_t ancestor);

}  // namespace zov_desktop::test
