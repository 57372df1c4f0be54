#pragma once
// The setup step and the window and run event handlers of the agent.

#include <filesystem>

#include "platform/shell/shell.h"
#include "session/manager.h"
#include "session/system.h"

namespace zov_desktop::app {

// Once, on the main thread, before any page call: makes the sink and the
// manager (flavor kBuild, the data folder), registers the manager, and titles
// "main" "Kestova Support v0.1.4".
void setup(platform::shell::App& app);
// The same with the pieces given (tests).
void setup(platform::shell::App& app, std::filesystem::path data_folder, session::System system);

// A close request of "main" while the agent is not idle minimises it instead.
void on_window_event(platform::shell::App& app, platform::shell::Window& window,
                     platform::shell::WindowEvent& event);

// The first exit request while the agent is not idle is refused: EXITING is
// set, the session is stopped and the exit waiter starts. Reopen shows "main".
void on_run_event(platform::shell::App& app, platform::shell::RunEvent& event);

// On its own thread: waits until the status is idle, at most 3 seconds,
// looking every 50 ms, then asks the application to exit with code 0; if the
// request cannot be delivered, ends the process itself with code 0.
void exit_waiter(platform::shell::App& app, session::Manager manager);

}  // namespace zov_desktop::app
