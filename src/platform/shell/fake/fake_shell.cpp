#include "platform/shell/fake/fake_shell.h"

#include <algorithm>
#include <cmath>

namespace zov_desktop::platform::shell::fake {

FakeWindow::FakeWindow(FakeApp& app, WindowConfig c)
    : config(std::move(c)), title(config.title), inner(config.inner_size), app_(app) {}

bool FakeWindow::request(const std::string& name) {
  requests.push_back(name);
  return std::find(failing.begin(), failing.end(), name) == failing.end();
}

bool FakeWindow::close() {
  if (!request("close")) return false;
  app_.request_close(config.label);
  return true;
}
bool FakeWindow::minimize() {
  if (!request("minimize")) return false;
  minimized = true;
  return true;
}
bool FakeWindow::unminimize() {
  if (!request("unminimize")) return false;
  minimized = false;
  return true;
}
bool FakeWindow::show() {
  if (!request("show")) return false;
  visible = true;
  return true;
}
bool FakeWindow::set_focus() {
  if (!request("set_focus")) return false;
  focused = true;
  return true;
}
std::optional<bool> FakeWindow::is_minimized() {
  if (!request("is_minimized")) return std::nullopt;
  return minimized;
}
std::optional<Monitor> FakeWindow::current_monitor() {
  if (!request("current_monitor")) return std::nullopt;
  return monitor;
}
std::optional<Monitor> FakeWindow::primary_monitor() {
  if (!request("primary_monitor")) return std::nullopt;
  return app_.primary;
}
std::optional<Position> FakeWindow::outer_position() {
  if (!request("outer_position")) return std::nullopt;
  return position;
}
std::optional<Size> FakeWindow::outer_size() {
  if (!request("outer_size")) return std::nullopt;
  // No frame: the inner size at the current monitor's scale.
  double scale = monitor ? monitor->scale_factor : 1.0;
  return Size{static_cast<std::uint32_t>(std::lround(inner.width * scale)),
              static_cast<std::uint32_t>(std::lround(inner.height * scale))};
}
std::optional<LogicalSize> FakeWindow::inner_size() {
  if (!request("inner_size")) return std::nullopt;
  return inner;
}
bool FakeWindow::set_inner_size(LogicalSize size) {
  if (!request("set_inner_size")) return false;
  inner = size;
  return true;
}
bool FakeWindow::set_position(Position p) {
  if (!request("set_position")) return false;
  position = p;
  return true;
}
bool FakeWindow::set_title(const std::string& t) {
  if (!request("set_title")) return false;
  title = t;
  return true;
}
bool FakeWindow::start_dragging() {
  if (!request("start_dragging")) return false;
  ++drags;
  return true;
}

FakeApp::FakeApp() = default;
FakeApp::~FakeApp() { clear_state(); }

std::shared_ptr<Window> FakeApp::window(const std::string& label) { return fake_window(label); }

std::shared_ptr<FakeWindow> FakeApp::fake_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<Window> FakeApp::create_window(const WindowConfig& config) {
  created.push_back(config);
  if (fail_create || windows_.count(config.label)) return nullptr;
  return add_window(config);
}

std::shared_ptr<FakeWindow> FakeApp::add_window(WindowConfig config) {
  auto w = std::make_shared<FakeWindow>(*this, std::move(config));
  w->monitor = primary;
  windows_[w->label()] = w;
  return w;
}

bool FakeApp::emit(const std::string& event, const std::string& payload_json) {
  std::lock_guard lock(mutex_);
  if (fail_emit) return false;
  emitted_.push_back({event, payload_json});
  order_.push_back("emit " + event);
  return true;
}

bool FakeApp::run_on_main_thread(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  order_.push_back("main");
  return true;
}

bool FakeApp::exit(int code) {
  std::lock_guard lock(mutex_);
  if (fail_exit) return false;
  exits_.push_back(code);
  changed_.notify_all();
  return true;
}

int FakeApp::run_pending() {
  int n = 0;
  for (;;) {
    std::function<void()> item;
    {
      std::lock_guard lock(mutex_);
      if (work_.empty()) return n;
      item = std::move(work_.front());
      work_.pop_front();
    }
    item();
    ++n;
  }
}

std::size_t FakeApp::pending() {
  std::lock_guard lock(mutex_);
  return work_.size();
}

bool FakeApp::wait_exits(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return exits_.size() >= count; });
}

std::vector<int> FakeApp::exits() {
  std::lock_guard lock(mutex_);
  return exits_;
}

std::vector<FakeApp::Emitted> FakeApp::emitted() {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::vector<std::string> FakeApp::order() {
  std::lock_guard lock(mutex_);
  return order_;
}

void FakeApp::request_close(const std::string& label) {
  auto w = fake_window(label);
  if (!w) return;
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  if (handlers.window_event) handlers.window_event(*this, *w, event);
  if (!event.prevented) windows_.erase(label);
}

}  // namespace zov_desktop::platform::shell::fake
