#include "app/exit_waiter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "log/log.h"
#include "timing/timing.h"

namespace zov_desktop::app {
namespace {

constexpr auto kExitWait = std::chrono::seconds(3);
constexpr auto kExitPoll = std::chrono::milliseconds(50);

}  // namespace

std::shared_ptr<ExitWaiter> ExitWaiter::start(platform::shell::App& app, session::Manager manager) {
  std::shared_ptr<ExitWaiter> waiter(new ExitWaiter);
  try {
    waiter->thread_ = std::thread(exit_waiter, std::ref(app), std::move(manager), std::ref(*waiter));
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "cannot start the exit waiter: %s\n", e.what());
    std::abort();
  }
  return waiter;
}

ExitWaiter::~ExitWaiter() { finish(); }

void ExitWaiter::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool ExitWaiter::finished_by(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  // A wait that a signal interrupts goes on for the time left.
  return wake_.wait_until(lock, until, [this] { return finished_; });
}

void exit_waiter(platform::shell::App& app, session::Manager manager, ExitWaiter& waiter) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timing::scaled(kExitWait);
  while (!manager.status().is_idle() && Clock::now() < deadline) {
    if (waiter.finished_by(std::min(deadline, Clock::now() + timing::scaled(kExitPoll)))) return;
  }
  if (waiter.finished_by(Clock::now())) return;
  if (app.exit(0)) return;
  auto& logger = log::get("zov_desktop::app");
  logger.error("cannot deliver the exit request to the event loop; exiting");
  logger.flush();
  app.cleanup();
  std::_Exit(0);
}

}  // namespace zov_desktop::app
