#pragma once
// One X connection of the capture layer, with X errors recorded instead of
// ending the process. Xlib's error handlers are process-wide: the first
// connection makes Xlib thread-safe and installs handlers that record
// errors of registered connections and pass every other connection's
// errors on to the handler that was installed before. Another module's
// handler that chains the same way may sit above or below: an error that
// comes back round through it goes to the handler that was there first.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <X11/Xlib.h>

namespace zov_desktop::platform::capture::x11 {

// Calls XInitThreads and installs the handlers (again, if someone replaced
// them). Safe from any thread, any number of times.
void init_xlib();

// Installs the handlers and has `report` called with the display's name
// when a connection that is not the capture layer's (the shell's) loses its
// server, before the handler installed before ends the process (GDK's does,
// without a word): the one place that still hears of it. Replaces the report
// set before.
void report_lost_servers(std::function<void(const std::string& display)> report);

class Connection {
 public:
  // `name` empty: the DISPLAY environment variable. None when the server
  // cannot be reached; `error` then says why.
  static std::unique_ptr<Connection> open(const std::string& name, std::string& error);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ::Display* get() const { return display_; }

  // The first X error recorded since the last call ("BadMatch (request
  // 130.4)"), or none. Call after XSync to see the errors of earlier
  // requests.
  std::optional<std::string> take_error();

  // The link to the server is lost: every further request is void.
  bool broken() const;

 private:
  explicit Connection(::Display* display) : display_(display) {}
  ::Display* display_;
};

}  // namespace zov_desktop::platform::capture::x11
