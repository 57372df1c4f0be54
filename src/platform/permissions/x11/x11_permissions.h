#pragma once
// The permission platform on an X11 desktop. X11 has no privacy settings, so
// the answers reflect what the agent can actually do: screen capture counts as
// granted when the display named by DISPLAY opens and its root window can be
// read, input injection when that display offers the XTEST extension. The
// requests and the prompt show nothing. The computer name is the pretty host
// name of /etc/machine-info (PRETTY_HOSTNAME), when there is one.
//
// Every call opens its own short connection to the X server, so the object
// may be used from any thread at once.

#include <string>

#include "platform/permissions/permissions_platform.h"

namespace zov_desktop::platform::permissions::x11 {

class Platform final : public PermissionsPlatform {
 public:
  Platform() = default;
  // Reads the pretty host name from `machine_info` instead.
  explicit Platform(std::string machine_info) : machine_info_(std::move(machine_info)) {}

  bool screen_capture_preflight() override;
  bool screen_capture_request() override;
  bool accessibility_trusted() override;
  bool accessibility_trusted_with_prompt() override;
  std::optional<std::string> computer_name() override;
  bool start_program(const std::string& program, const std::string& argument,
                     std::function<void()> ended = {}) override;

 private:
  std::string machine_info_ = "/etc/machine-info";
};

// The process-wide instance the agent uses.
Platform& shared();

}  // namespace zov_desktop::platform::permissions::x11
