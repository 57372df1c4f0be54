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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Starts the agent on `display` with a fresh HOME; its standard error goes
// to `log` when given.
pid_t start_agent(const std::string& display, const std::string& home, const std::string& log = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("DISPLAY", display.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  // GTK and WebKit keep their caches until the process ends.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  unsetenv("ZOV_LOG");  // the default level
  if (!log.empty() && !std::freopen(log.c_str(), "w", stderr)) _exit(126);
  execl(ZOV_AGENT_PATH, ZOV_AGENT_PATH, static_cast<char*>(nullptr));
  _exit(127);
}

// Waits for the main window; false when the agent ended first (its status
// in `status`) or none came.
bool main_window_appears(const std::string& display, pid_t pid, int& status, bool& gone) {
  const auto give_up = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < give_up) {
    std::string out;
    zov_desktop::test::run_with_display(display, "xdotool search --name '^Kestova Support v0\\.1\\.4$' 2>/dev/null",
                                        &out);
    if (!out.empty()) return true;
    if ((gone = waitpid(pid, &status, WNOHANG) == pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Waits up to a minute for the agent's end, then kills it; whether it ended.
bool ends(pid_t pid, int& status) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

std::string fresh_home() {
  char tmpl[] = "/tmp/zov-smoke-home-XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "";
}

TEST(AgentSmoke, SaysWhatItIsAndItsMainWindowAppearsWithItsTitleAndClosesWhileIdle) {
  zov_desktop::test::XServer x;
  const std::string home = fresh_home();
  ASSERT_FALSE(home.empty());
  const std::string log = home + "/agent.log";
  const pid_t pid = start_agent(x.display(), home, log);
  ASSERT_GE(pid, 0);
  int status = 0;
  bool gone = false;
  EXPECT_TRUE(main_window_appears(x.display(), pid, status, gone)) << "no window titled \"Kestova Support v0.1.4\"";
  ASSERT_FALSE(gone) << "the agent ended early, status " << status;

  // A second of page loading, then the close: idle, so the window goes and
  // with the last window the program.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(send_close(x.display(), "Kestova Support v0.1.4"), 1);
  gone = ends(pid, status);
  EXPECT_TRUE(gone) << "the agent did not end after the close";
  if (gone) {
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The build, the display and the device API, at the default level.
  std::ifstream in(log);
  const std::string first = [&] {
    std::string line;
    std::getline(in, line);
    return line;
  }();
  EXPECT_NE(first.find(" info  zov_desktop::app: Kestova Support 0.1.4 starting on display " + x.display() +
                       ", device API https://"),
            std::string::npos)
      << first;
  std::filesystem::remove_all(home);
}

// The X server goes away under the running agent: it ends, and its log
// names the display it lost, once, first.
TEST(AgentSmoke, ALostXServerIsNamedInTheLogBeforeTheEnd) {
  auto x = std::make_unique<zov_desktop::test::XServer>();
  const std::string display = x->display();
  const std::string home = fresh_home();
  ASSERT_FALSE(home.empty());
  const std::string log = home + "/agent.log";
  const pid_t pid = start_agent(display, home, log);
  ASSERT_GE(pid, 0);
  int status = 0;
  bool gone = false;
  ASSERT_TRUE(main_window_appears(display, pid, status, gone)) << "status " << status;
  std::this_thread::sleep_for(std::chrono::seconds(1));

  x.reset();
  EXPECT_TRUE(ends(pid, status)) << "the agent did not end without its X server";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  std::ifstream in(log);
  std::string lost;
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("lost the connection to the X server") == std::string::npos) continue;
    lost = line;
    ++count;
  }
  EXPECT_EQ(count, 1);
  EXPECT_NE(lost.find(" error "), std::string::npos) << lost;
  EXPECT_NE(lost.find("X server " + display + ";"), std::string::npos) << lost;
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace zov_desktop::app::test
