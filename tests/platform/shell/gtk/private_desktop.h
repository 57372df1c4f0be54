#pragma once
// What a shell test runs in: a private Xvfb as DISPLAY, a fresh HOME with
// no XDG folders of the user's, GTK on X11, and the environment the program
// sets before GTK starts. The HOME goes with it.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/shell/gtk/gtk_shell.h"
#include "support/x_server.h"

namespace zov_desktop::platform::shell::gtk {

struct PrivateDesktop {
  PrivateDesktop() : PrivateDesktop(zov_desktop::test::XServer::Options{}) {}
  explicit PrivateDesktop(const zov_desktop::test::XServer::Options& screen) : x(screen) {
    x.export_display();
    char tmpl[] = "/tmp/zov-shell-home-XXXXXX";
    if (mkdtemp(tmpl)) home = tmpl;
    setenv("HOME", home.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) unsetenv(v);
    // Pages must paint, and be shaped, in the environment the program sets.
    prepare_environment();
  }
  ~PrivateDesktop() {
    if (!home.empty()) std::filesystem::remove_all(home);
  }

  zov_desktop::test::XServer x;
  std::string home;  // empty when none could be made
};

// Waits until `ok` holds for what the X server shows. The patience is for a
// loaded machine, where WebKit's processes start and paint slowly.
inline bool wait_for(const std::function<bool()>& ok, std::chrono::seconds patience = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!ok()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace zov_desktop::platform::shell::gtk
