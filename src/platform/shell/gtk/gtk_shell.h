#pragma once
// The shell on GTK 3 and WebKitGTK: one GtkWindow with one web view per
// labelled window, pages served from the program under "zov://app/", the
// bridge object `window.zovBridge` injected before page scripts, and
// SIGINT/SIGTERM taken as exit requests. GTK stays out of this header.

#include <memory>
#include <string>

#include "platform/shell/shell.h"

namespace zov_desktop::platform::shell::gtk {

class Application {
 public:
  virtual ~Application() = default;
  // Makes the configured windows, runs setup once the loop has started, then
  // loads their pages; returns the exit code once an exit request goes
  // through (or the last window has closed and its exit was let through).
  virtual int run() = 0;
  virtual App& app() = 0;
};

struct Built {
  std::unique_ptr<Application> application;  // null on failure
  std::string error;
};

// Sets what GTK and WebKit read from the environment at their start (the
// web processes inherit it). Before any thread starts, and before build.
void prepare_environment();

// Opens the display (DISPLAY) and prepares the web context. Main thread.
Built build(Config config, Handlers handlers);

// The page address of an embedded file, such as "zov://app/index.html".
std::string page_url(const std::string& page);

}  // namespace zov_desktop::platform::shell::gtk
