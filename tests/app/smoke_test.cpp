// The real program on a private X server: its main window appears with the
// agent's title, and a close from the window manager ends it while idle.

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/x_server.h"

namespace zov_desktop::app::test {
namespace {

using Clock = std::chrono::steady_clock;

// WM_DELETE_WINDOW to every top-level window called `title`, as a window
// manager sends it; the number of windows told.
int send_close(const std::string& display, const std::string& title) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  int told = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      char* name = nullptr;
      if (XFetchName(d, children[i], &name) && name) {
        if (title == name) {
          XEvent e{};
          e.xclient.type = ClientMessage;
          e.xclient.window = children[i];
          e.xclient.message_type = protocols;
          e.xclient.format = 32;
          e.xclient.data.l[0] = static_cast<long>(del);
          e.xclient.data.l[1] = CurrentTime;
          XSendEvent(d, children[i], False, NoEventMask, &e);
          ++told;
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return told;
}

TEST(AgentSmoke, MainWindowAppearsWithItsTitleAndClosesWhileIdle) {
  zov_desktop::test::XServer x;
  char tmpl[] = "/tmp/zov-smoke-home-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string home = tmpl;

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    // GTK and WebKit keep their caches until the process ends.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl(ZOV_AGENT_PATH, ZOV_AGENT_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }

  auto exited = [&](int& status) { return waitpid(pid, &status, WNOHANG) == pid; };
  int status = 0;
  bool gone = false;
  bool found = false;
  const auto give_up = Clock::now() + std::chrono::seconds(120);
  while (!found && Clock::now() < give_up) {
    std::string out;
    zov_desktop::test::run_with_display(x.display(), "xdotool search --name '^Kestova Support v0\\.1\\.4$' 2>/dev/null",
                                        &out);
    found = !out.empty();
    if (!found) {
      if ((gone = exited(status))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  EXPECT_TRUE(found) << "no window titled \"Kestova Support v0.1.4\"";
  ASSERT_FALSE(gone) << "the agent ended early, status " << status;

  // A second of page loading, then the close: idle, so the window goes and
  // with the last window the program.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(send_close(x.display(), "Kestova Support v0.1.4"), 1);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!(gone = exited(status)) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!gone) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(gone) << "the agent did not end after the close";
  if (gone) {
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace zov_desktop::app::test
