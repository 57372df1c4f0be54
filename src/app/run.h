#pragma once

namespace zov_desktop {

// The process entry: runs app::run.
[[noreturn]] void main();

}  // namespace zov_desktop

namespace zov_desktop::app {

// Ignores SIGPIPE, starts logging, builds the application on the GTK shell
// and runs its loop on this (the main) thread; the process then ends with
// the loop's exit code.
[[noreturn]] void run();

}  // namespace zov_desktop::app
