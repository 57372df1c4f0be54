#pragma once
// The pages of the agent, built into the program from the ui folder.

#include <vector>

#include "platform/shell/window_config.h"

namespace zov_desktop::app {

// The two pages, their scripts, the style sheet and the two images under
// "assets/"; the browser preview ("preview.html", "dev-stub.js") stays out.
std::vector<platform::shell::Asset> embedded_pages();

}  // namespace zov_desktop::app
