#pragma once
// A shell double for tests: windows that record every request and keep the
// geometry they are given, a queue of main-thread work that the test runs,
// and recorded events and exit requests.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace zov_desktop::platform::shell::fake {

class FakeApp;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeApp& app, WindowConfig config);

  const std::string& label() const override { return config.label; }
  bool close() override;
  bool minimize() override;
  bool unminimize() override;
  bool show() override;
  bool set_focus() override;
  std::optional<bool> is_minimized() override;
  std::optional<Monitor> current_monitor() override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<Position> outer_position() override;
  std::optional<Size> outer_size() override;
  std::optional<LogicalSize> inner_size() override;
  bool set_inner_size(LogicalSize size) override;
  bool set_position(Position position) override;
  bool set_title(const std::string& title) override;
  bool start_dragging() override;

  // Every request by name, in order ("minimize", "set_position", ...).
  std::vector<std::string> requests;
  // Requests named here fail (and change nothing).
  std::vector<std::string> failing;

  WindowConfig config;
  std::string title;
  bool minimized = false;
  bool visible = true;
  bool focused = false;
  LogicalSize inner;
  Position position;
  // Monitors as reported; none: unknown.
  std::optional<Monitor> monitor;
  int drags = 0;

 private:
  bool request(const std::string& name);
  FakeApp& app_;
};

class FakeApp final : public App {
 public:
  FakeApp();
  ~FakeApp() override;

  std::shared_ptr<Window> window(const std::string& label) override;
  std::shared_ptr<Window> create_window(const WindowConfig& config) override;
  bool emit(const std::string& event, const std::string& payload_json) override;
  bool run_on_main_thread(std::function<void()> work) override;
  bool exit(int code) override;
  void cleanup() override {}

  // Adds a window as if configured.
  std::shared_ptr<FakeWindow> add_window(WindowConfig config);
  std::shared_ptr<FakeWindow> fake_window(const std::string& label);

  // Runs the queued main-thread work (and what it queues) in order; the
  // number of items run.
  int run_pending();
  std::size_t pending();

  // Waits until `count` exit requests arrived; false at the timeout.
  bool wait_exits(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<int> exits();

  struct Emitted {
    std::string event;
    std::string payload;
  };
  std::vector<Emitted> emitted();
  // Main-thread work items and emits, in the order they were requested.
  std::vector<std::string> order();

  // Used by FakeWindow::close: the window event handler decides.
  void request_close(const std::string& label);

  Handlers handlers;  // window_event is used by close()
  std::optional<Monitor> primary;  // for every window
  bool fail_create = false;
  bool fail_emit = false;
  bool fail_exit = false;
  std::vector<WindowConfig> created;  // successful and failed create_window calls

 private:
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> order_;
  std::vector<int> exits_;
};

}  // namespace zov_desktop::platform::shell::fake
