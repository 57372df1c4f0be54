#pragma once
// Finding the web processes that WebKit started for a program, to end them
// as memory pressure or a WebKit fault would.

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace zov_desktop::test {

// The live processes named "WebKitWebProcess" below `ancestor` (started by it
// directly or through a sandbox launcher) that have run for `older_than` at
// least. (WebKit ends the program itself when a web process dies during its
// first moments, while the two still exchange the process's id.)
std::vector<pid_t> web_processes(pid_t ancestor, std::chrono::milliseconds older_than = std::chrono::milliseconds(0));

}  // namespace zov_desktop::test
