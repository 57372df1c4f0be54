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
// A banner whose page was lost (its web process ended and it could not be
// shown again) stops the session.
void on_window_event(platform::shell::App& app, platform::shell::Window& window,
                     platform::shell::WindowEvent& event);

// The first exit request while the agent is not idle is refused: EXITING is
// set, the session is stopped and the exit waiter (exit_waiter.h) starts,
// registered as the application's state. Reopen shows "main". The end of
// the loop finishes a waiter that is still waiting.
void on_run_event(platform::shell::App& app, platform::shell::RunEvent& event);

}  // namespace zov_desktop::app
