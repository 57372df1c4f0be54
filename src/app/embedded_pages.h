#pragma once
// The pages of the agent, built into the program from the ui folder.

#include <vector>

#include "platform/shell/window_config.h"

namespace zov_desktop::app {

// "index.html", "banner.html", "main.js", "i18n.js", "style.css",
// "dev-stub.js", "preview.html" and the two images under "assets/".
std::vector<platform::shell::Asset> embedded_pages();

}  // namespace zov_desktop::app
