#include "app/commands.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "app/windows.h"
#include "flavor/flavor.h"
#include "permissions/permissions.h"
#include "runtime/runtime.h"
#include "session/manager.h"

namespace zov_desktop::app {
namespace {

namespace shell = platform::shell;
using session::Manager;

struct Context {
  shell::App& app;
  const shell::Call& call;
  Services& services;
};

// The manager for a command that needs it; answers the call with the shell's
// error when it is not registered.
std::shared_ptr<Manager> manager(const Context& c) {
  auto m = c.app.state<Manager>();
  if (!m) c.call.reject_unmanaged_state();
  return m;
}

runtime::Async<void> redeem_task(Manager manager, std::string code, shell::Call call) {
  json::Value answer = co_await manager.redeem(std::move(code));
  if (answer.is_null()) {
    call.resolve(nullptr);
  } else {
    call.reject(answer);
  }
}

void status(const Context& c) {
  auto m = manager(c);
  if (!m) return;
  // The status keeps its declared member order, as in the "status" event.
  c.call.resolve_text(m->status().to_json());
}

void flavor(const Context& c) { c.call.resolve(std::string(flavor::kBuild.page_name())); }

void redeem(const Context& c) {
  auto code = json::text_member(c.call.args(), "code");
  if (!code) return c.call.reject_bad_argument("code");
  auto m = manager(c);
  if (!m) return;
  auto body = redeem_task(*m, std::string(*code), c.call.share());
  // Not kept: nothing cancels a redemption.
  (void)c.services.runtime->spawn(std::move(body), "redeem");
}

void stop(const Context& c) {
  auto m = manager(c);
  if (!m) return;
  m->stop();
  c.call.resolve(nullptr);
}

void refresh_permissions(const Context& c) {
  auto m = manager(c);
  if (!m) return;
  m->refresh_missing();
  c.call.resolve(nullptr);
}

void request_permissions(const Context& c) {
  const permissions::Missing missing = c.services.check_permissions();
  c.services.request_missing(missing);
  c.call.resolve(nullptr);
}

void request_full_disk_access(const Context& c) {
  c.services.open_settings(permissions::kPaneAllFiles);
  c.call.resolve(nullptr);
}

void collapse(const Context& c) {
  auto collapsed = json::bool_member(c.call.args(), "collapsed");
  if (!collapsed) return c.call.reject_bad_argument("collapsed");
  c.call.resolve(collapse_banner(c.app, *collapsed));
}

void drag(const Context& c) {
  drag_banner(c.app);
  c.call.resolve(nullptr);
}

using Command = void (*)(const Context&);
constexpr std::array<std::pair<std::string_view, Command>, 9> kCommands{{
    {"status", status},
    {"flavor", flavor},
    {"redeem", redeem},
    {"stop", stop},
    {"refresh_permissions", refresh_permissions},
    {"request_permissions", request_permissions},
    {"request_full_disk_access", request_full_disk_access},
    {"collapse_banner", collapse},
    {"drag_banner", drag},
}};

}  // namespace

Services Services::real(runtime::Runtime& runtime) {
  Services s;
  s.runtime = &runtime;
  s.check_permissions = [] { return permissions::check(); };
  s.request_missing = [](const permissions::Missing& m) { permissions::request_missing(m); };
  // "request_full_disk_access" opens one settings window at a time.
  s.open_settings = [opener = std::make_shared<permissions::SettingsOpener>()](std::string_view pane) {
    opener->open(pane);
  };
  return s;
}

bool invoke_handler(shell::App& app, shell::Call& call, Services& services) {
  for (const auto& [name, command] : kCommands) {
    if (call.command() == name) {
      command(Context{app, call, services});
      return true;
    }
  }
  return false;
}

}  // namespace zov_desktop::app
