#include "app/handlers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "app/config.h"
#include "app/data_folder.h"
#include "app/exiting.h"
#include "app/sink.h"
#include "app/windows.h"
#include "flavor/flavor.h"
#include "log/log.h"
#include "timing/timing.h"

namespace zov_desktop::app {

std::atomic<bool> EXITING{false};  // NOLINT

namespace {

namespace shell = platform::shell;
using session::Manager;

constexpr auto kExitWait = std::chrono::seconds(3);
constexpr auto kExitPoll = std::chrono::milliseconds(50);

spdlog::logger& logger() { return log::get("zov_desktop::app"); }

}  // namespace

void setup(shell::App& app) { setup(app, data_folder(), session::System::real()); }

void setup(shell::App& app, std::filesystem::path folder, session::System system) {
  auto sink = std::make_shared<Sink>(app);
  auto manager = std::make_shared<Manager>(flavor::kBuild, std::move(folder), sink, std::move(system));
  (void)app.manage(std::move(manager));
  if (auto main = app.window(kMainLabel)) (void)main->set_title(kMainTitle);
}

void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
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
      try {
        std::thread(exit_waiter, std::ref(app), *manager).detach();
      } catch (const std::system_error& e) {
        std::fprintf(stderr, "cannot start the exit waiter: %s\n", e.what());
        std::abort();
      }
      return;
    }
    case shell::RunEvent::Kind::Reopen:
      show_main(app);
      return;
    default:
      return;
  }
}

void exit_waiter(shell::App& app, Manager manager) {
  const auto deadline = std::chrono::steady_clock::now() + timing::scaled(kExitWait);
  // sleep_until resumes after a signal, for the time left.
  while (!manager.status().is_idle() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + timing::scaled(kExitPoll)));
  }
  if (app.exit(0)) return;
  logger().error("cannot deliver the exit request to the event loop; exiting");
  logger().flush();
  app.cleanup();
  std::_Exit(0);
}

}  // namespace zov_desktop::app
