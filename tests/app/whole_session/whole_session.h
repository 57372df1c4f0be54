#pragma once
// Shared by the whole-session test's cases.

#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/desktop/agent_session.h"

namespace zov_desktop::app::test {

// Why the device API origin cannot be served here; empty when it can.
std::string& network_failure();

// The programs of this build.
zov_desktop::test::desktop::SessionOptions session_options();

// A case with one session; the agent's log is shown when it fails.
class WholeSession : public testing::Test {
 protected:
  void SetUp() override {
    if (!network_failure().empty()) GTEST_FAIL() << network_failure();
  }
  void TearDown() override {
    if (HasFailure() && session_) {
      std::cerr << "---- agent log ----\n" << session_->agent_log() << "---- end of agent log ----\n";
    }
  }
  std::unique_ptr<zov_desktop::test::desktop::AgentSession> session_;
};

}  // namespace zov_desktop::app::test
