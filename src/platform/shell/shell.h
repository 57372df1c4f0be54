#pragma once
// What the agent needs of the desktop web-view shell: labelled windows that
// show embedded pages, the command bridge and events to the pages, one piece
// of registered shared state, work posted to the main thread, and exit
// requests the application may refuse. The GTK + WebKitGTK implementation is
// in gtk/, a recording double in fake/.
//
// Window requests run on the main thread. emit, run_on_main_thread, exit and
// a Call's answers may be used from any thread. Every request can fail: a
// false or an empty optional.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/shell/call.h"
#include "platform/shell/geometry.h"
#include "platform/shell/window_config.h"

namespace zov_desktop::platform::shell {

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Asks the window to close; the window event handler sees the request and
  // may refuse it.
  virtual bool close() = 0;
  virtual bool minimize() = 0;
  virtual bool unminimize() = 0;
  virtual bool show() = 0;
  virtual bool set_focus() = 0;
  virtual std::optional<bool> is_minimized() = 0;

  // The monitor the window is on, and the one the system names primary.
  virtual std::optional<Monitor> current_monitor() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  // Physical pixels, the frame included.
  virtual std::optional<Position> outer_position() = 0;
  virtual std::optional<Size> outer_size() = 0;
  // Logical pixels, the page's area.
  virtual std::optional<LogicalSize> inner_size() = 0;

  virtual bool set_inner_size(LogicalSize size) = 0;
  virtual bool set_position(Position position) = 0;  // physical pixels
  virtual bool set_title(const std::string& title) = 0;

  // Lets the system move the window with the pointer while the mouse button
  // that is down now stays down; returns at once.
  virtual bool start_dragging() = 0;
};

class App {
 public:
  virtual ~App() = default;

  virtual std::shared_ptr<Window> window(const std::string& label) = 0;
  // Opens a window at run time; null when it cannot be made (or the label
  // is taken).
  virtual std::shared_ptr<Window> create_window(const WindowConfig& config) = 0;

  // Hands `payload_json` (one JSON text) as event `event` to every page of
  // every window. Any thread; delivered on the main thread in request order,
  // interleaved in order with run_on_main_thread work.
  virtual bool emit(const std::string& event, const std::string& payload_json) = 0;
  virtual bool run_on_main_thread(std::function<void()> work) = 0;

  // Requests the end of the event loop with `code`; the run event handler
  // sees the request and may refuse it. False when the loop cannot take it.
  virtual bool exit(int code) = 0;

  // Last-moment clean-up before the process ends without the loop.
  virtual void cleanup() = 0;

  // The registered shared state, one value per type. A second registration
  // of a type keeps the first value and answers false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    return state_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 protected:
  // Implementations drop the state while their windows still exist.
  void clear_state() {
    std::lock_guard lock(state_mutex_);
    state_.clear();
  }

 private:
  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
};

// What happened to one window. PageLost: its page's web process ended and
// the page could not be shown again at once; the window shows nothing that
// works.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, PageLost };
  Kind kind;
  bool prevented = false;
  void prevent_close() { prevented = true; }
};

// ScreenChanged: the screen's size or its monitors changed (a new
// resolution, a monitor added or removed).
struct RunEvent {
  enum class Kind { Ready, ExitRequested, Reopen, Exit, ScreenChanged };
  Kind kind;
  int code = 0;  // ExitRequested, Exit
  bool prevented = false;
  void prevent_exit() { prevented = true; }
};

// What the application hands the shell.
struct Handlers {
  // Once, on the main thread, when the loop has started and the configured
  // windows exist, before any page call is served.
  std::function<void(App&)> setup;
  // Every page call, on the main thread; false: not a command of ours (the
  // shell answers with its error).
  std::function<bool(App&, Call&)> invoke;
  std::function<void(App&, Window&, WindowEvent&)> window_event;
  std::function<void(App&, RunEvent&)> run_event;
};

}  // namespace zov_desktop::platform::shell
