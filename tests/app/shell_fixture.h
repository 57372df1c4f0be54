/*
 * Gives each test a fake app wired as the agent is: setup() puts the session manager into the
 * app's state, and page calls go through invoke_handler with the services below. What the system
 * would report or be asked is held in plain members, which a test sets beforehand or reads
 * afterwards.
 */
#pragma once
// The agent's logic on the fake shell: a main window on a 2880 x 1775 work
// area at scale 2 (y 25), a manager with a scripted system, and page calls
// whose answers the test waits for.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/config.h"
#include "app/exiting.h"
#include "app/handlers.h"
#include "platform/shell/fake/fake_shell.h"
#include "runtime/runtime.h"
#include "session/manager.h"
#include "timing/timing.h"

namespace zov_desktop::app::test {

namespace shell = platform::shell;

inline const shell::Monitor kMonitor{{0, 25, 2880, 1775}, 2.0};

struct Answer {
  bool ok = false;
  std::string json;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This flag and the time scale are global to the process, so both are reset before and after
    // each test; one that quits or shortens the deadlines would otherwise affect the next.
    EXITING.store(false);
    timing::set_scale(1);
    char tmpl[] = "/tmp/zov-app-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    app.primary = kMonitor;
    main = app.add_window(main_window());
    app.handlers.window_event = &on_window_event;
    setup(app, dir, system());
    // Available only once setup() has run, as that call stores the manager.
    manager = app.state<session::Manager>();
    ASSERT_TRUE(manager);
    services.runtime = &rt;
    // Reads the same `missing` as the manager's system, so both see one permission state. The
    // mutex lets it be read from another thread while a test holds the lock to change it.
    services.check_permissions = [this] {
      std::lock_guard l(mutex);
      return missing;
    };
    services.request_missing = [this](const permissions::Missing& m) {
      std::lock_guard l(mutex);
      requested.push_back(m);
    };
    services.open_settings = [this](std::string_view pane) {
      std::lock_guard l(mutex);
      panes.emplace_back(pane);
    };
  }
  void TearDown() override {
    EXITING.store(false);
    timing::set_scale(1);
    std::filesystem::remove_all(dir);
  }

  session::System system() {
    session::System s;
    s.check_permissions = [this] {
      std::lock_guard l(mutex);
      return missing;
    };
    // Dropped here: `requested` records only what comes through the services.
    s.request_missing = [](const permissions::Missing&) {};
    s.model = [] { return std::string("Linux (test)"); };
    s.device_name = [] { return std::optional<std::string>("test-box"); };
    // A fixed clock keeps time-dependent results repeatable.
    s.now = [] { return std::uint64_t{1'700'000'000}; };
    return s;
  }

  // Sends one page call; `handled` tells whether the dispatcher took it.
  std::future<Answer> send(const std::string& command, json::Value args, bool* handled = nullptr) {
    // Shared with the answer callback, which may run after send() has returned. An answer can be
    // given once; a second set_value would throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::Call call("main", command, std::move(args),
                     [promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
    const bool took = invoke_handler(app, call, services);
    if (handled) *handled = took;
    return future;
  }
  // For calls whose answer is wanted at once; send() leaves the future to the test, which can act
  // while the call is pending.
  Answer call(const std::string& command, json::Value args = json::Value::object()) {
    auto f = send(command, std::move(args));
    EXPECT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready) << command;
    return f.get();
  }

  std::size_t status_events() {
    std::size_t n = 0;
    for (const auto& e : app.emitted()) n += e.event == "status";
    return n;
  }

  std::filesystem::path dir;
  shell::fake::FakeApp app;
  std::shared_ptr<shell::fake::FakeWindow> main;
  std::shared_ptr<session::Manager> manager;
  runtime::Runtime rt;
  Services services;
  // Guards the three members below it.
  std::mutex mutex;
  permissions::Missing missing;
  std::vector<permissions::Missing> requested;
  std::vector<std::string> panes;
};

}  // namespace zov_desktop::app::test
