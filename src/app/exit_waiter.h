#pragma once
// The exit waiter of a deferred quit: on its own short-lived thread it waits
// until the agent is idle, at most 3 seconds, looking every 50 ms, then asks
// the application to exit with code 0. Its handle is the application's
// shared state, so the thread never outlives the application: once the
// event loop has ended, whatever ended it (the waiter's own request, a
// second quit, the last window closing), `finish` wakes the thread, which
// then asks for nothing more, and joins it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/shell/shell.h"
#include "session/manager.h"

namespace zov_desktop::app {

class ExitWaiter {
 public:
  // Starts the thread running exit_waiter; failing to start it is fatal.
  static std::shared_ptr<ExitWaiter> start(platform::shell::App& app, session::Manager manager);
  ExitWaiter(const ExitWaiter&) = delete;
  ExitWaiter& operator=(const ExitWaiter&) = delete;
  ~ExitWaiter();

  // The loop has ended: the thread stops waiting, requests nothing and is
  // joined. Again: nothing.
  void finish();

  // The thread's sleep: until `until` or finish, whichever comes first;
  // true when finished.
  bool finished_by(std::chrono::steady_clock::time_point until);

 private:
  ExitWaiter() = default;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;
};

// The waiter's body: waits until the status is idle, at most 3 seconds,
// looking every 50 ms, then asks the application to exit with code 0; if the
// request cannot be delivered, ends the process itself with code 0. Returns
// without asking when `waiter` is finished first.
void exit_waiter(platform::shell::App& app, session::Manager manager, ExitWaiter& waiter);

}  // namespace zov_desktop::app
