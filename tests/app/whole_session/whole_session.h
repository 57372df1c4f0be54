#pragma once
// Shared by the whole-session test's cases.

#include <string>

#include "support/desktop/agent_session.h"

namespace zov_desktop::app::test {

// Why the device API origin cannot be served here; empty when it can.
std::string& network_failure();

// The programs of this build.
zov_desktop::test::desktop::SessionOptions session_options();

}  // namespace zov_desktop::app::test
