#include "app/handlers.h"

#include <memory>
#include <variant>

#include "app/config.h"
#include "app/data_folder.h"
#include "app/exit_waiter.h"
#include "app/exiting.h"
#include "app/sink.h"
#include "app/windows.h"
#include "flavor/flavor.h"
#include "log/log.h"

namespace zov_desktop::app {

std::atomic<bool> EXITING{false};  // NOLINT

namespace {

namespace shell = platform::shell;
using session::Manager;

}  // namespace

void setup(shell::App& app) { setup(app, data_folder(), session::System::real()); }

void setup(shell::App& app, std::filesystem::path folder, session::System system) {
  auto sink = std::make_shared<Sink>(app);
  auto manager = std::make_shared<Manager>(flavor::kBuild, std::move(folder), sink, std::move(system));
  (void)app.manage(std::move(manager));
  if (auto main = app.window(kMainLabel)) (void)main->set_title(kMainTitle);
}

void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind == shell::WindowEvent::Kind::PageLost && window.label() == kBannerLabel) {
    // Never a session without a working banner: the customer would have no
    // Stop. It ends as a Stop would, and the banner closes with it.
    auto manager = app.state<Manager>();
    if (!manager || !std::holds_alternative<session::Status::InSession>(manager->status().value)) return;
    log::get("zov_desktop::app")
        .warn("the banner could not be shown again after its web process ended; the session stops");
    manager->stop();
    return;
  }
  if (event.kind != shell::WindowEvent::Kind::CloseRequested || window.label() != kMainLabel) return;
  auto manager = app.state<Manager>();
  if (!manager || manager->status().is_idle()) return;
  // The session goes on: the window only leaves the screen.
  event.prevent_close();
  (void)window.minimize();
}

void on_run_event(shell::App& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::ExitRequested: {
      auto manager = app.state<Manager>();
      if (!manager || EXITING.load() || manager->status().is_idle()) return;
      EXITING.exchange(true);
      event.prevent_exit();
      manager->stop();
      // Owned by the application, and finished when the loop ends.
      (void)app.manage(ExitWaiter::start(app, *manager));
      return;
    }
    case shell::RunEvent::Kind::Reopen:
      show_main(app);
      return;
    case shell::RunEvent::Kind::ScreenChanged:
      keep_banner_on_screen(app);
      return;
    case shell::RunEvent::Kind::Exit:
      // Whatever ended the loop, a waiter still waiting asks nothing more.
      if (auto waiter = app.state<ExitWaiter>()) waiter->finish();
      return;
    default:
      return;
  }
}

}  // namespace zov_desktop::app
