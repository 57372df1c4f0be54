#pragma once
// The nine page commands and their dispatcher. Every command but "redeem"
// runs to completion on the main thread; "redeem" becomes a task on the
// runtime that answers when the redemption ends.

#include <functional>
#include <string_view>

#include "permissions/missing.h"
#include "platform/shell/shell.h"

namespace zov_desktop::runtime {
class Runtime;
}

namespace zov_desktop::app {

// What the commands reach beyond the shell and the manager.
struct Services {
  runtime::Runtime* runtime = nullptr;  // runs "redeem"
  std::function<permissions::Missing()> check_permissions;
  std::function<void(const permissions::Missing&)> request_missing;
  std::function<void(std::string_view pane)> open_settings;

  // The real permission calls on `runtime`.
  static Services real(runtime::Runtime& runtime);
};

// True when `call` names one of the commands (it is then answered, maybe
// later); false otherwise, and nothing is done.
bool invoke_handler(platform::shell::App& app, platform::shell::Call& call, Services& services);

}  // namespace zov_desktop::app
