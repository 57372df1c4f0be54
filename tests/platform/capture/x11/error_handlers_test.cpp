// The capture connections' X error handlers alongside another module of the
// process that installs its own chaining handler (as the input module does):
// each module's errors reach that module, every other connection's errors
// reach the handler that was there before both, and no error goes round the
// two handlers for ever. Its own executable: Xlib's handlers are
// process-wide and these tests need to know what was installed first.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "platform/capture/x11/connection.h"
#include "support/x_server.h"

namespace zov_desktop::platform::capture::x11 {
namespace {

// The handler of the process before either module: counts what reaches it.
std::mutex base_mutex;
std::multiset<::Display*> base_seen;
int base_handler(::Display* display, XErrorEvent*) {
  std::lock_guard lock(base_mutex);
  base_seen.insert(display);
  return 0;
}
std::size_t base_count(::Display* display) {
  std::lock_guard lock(base_mutex);
  return base_seen.count(display);
}

// Another module: installs once, drops its own connections' errors and hands
// the rest to the handler it replaced.
XErrorHandler other_previous = nullptr;
std::set<::Display*> other_displays;
int other_seen = 0;
int other_handler(::Display* display, XErrorEvent* event) {
  if (other_displays.contains(display)) {
    ++other_seen;
    return 0;
  }
  return other_previous ? other_previous(display, event) : 0;
}

// A request the server refuses (BadWindow), waited for.
void provoke_error(::Display* display) {
  XMapWindow(display, 0x7FFFFFF0);
  XSync(display, False);
}

struct RawDisplay {
  explicit RawDisplay(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
  ~RawDisplay() {
    if (display) XCloseDisplay(display);
  }
  ::Display* display;
};

TEST(X11CaptureErrorHandlers, ChainedWithAnotherModuleInstalledBetweenOpens) {
  test::XServer server;
  XSetErrorHandler(base_handler);

  std::string why;
  auto first = Connection::open(server.display(), why);
  ASSERT_TRUE(first) << why;

  // The other module comes next, on top of the capture handler...
  RawDisplay other(server.display());
  ASSERT_TRUE(other.display);
  other_displays.insert(other.display);
  other_previous = XSetErrorHandler(other_handler);

  // ...and a later capture open puts the capture handler on top again,
  // chained to the other module's, which is chained to it.
  auto second = Connection::open(server.display(), why);
  ASSERT_TRUE(second) << why;

  RawDisplay foreign(server.display());
  ASSERT_TRUE(foreign.display);
  provoke_error(foreign.display);
  EXPECT_EQ(base_count(foreign.display), 1u);

  provoke_error(other.display);
  EXPECT_EQ(other_seen, 1);
  EXPECT_EQ(base_count(other.display), 0u);

  for (Connection* c : {first.get(), second.get()}) {
    provoke_error(c->get());
    const auto error = c->take_error();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("request " + std::to_string(X_MapWindow)), std::string::npos) << *error;
    EXPECT_EQ(base_count(c->get()), 0u);
  }
  EXPECT_EQ(other_seen, 1);
}

TEST(X11CaptureErrorHandlers, ChainedUnderAnotherModuleInstalledFirst) {
  test::XServer server;
  XSetErrorHandler(base_handler);
  RawDisplay other(server.display());
  ASSERT_TRUE(other.display);
  other_displays.insert(other.display);
  other_previous = XSetErrorHandler(other_handler);

  std::string why;
  auto first = Connection::open(server.display(), why);
  ASSERT_TRUE(first) << why;
  auto second = Connection::open(server.display(), why);
  ASSERT_TRUE(second) << why;

  RawDisplay foreign(server.display());
  ASSERT_TRUE(foreign.display);
  provoke_error(foreign.display);
  EXPECT_EQ(base_count(foreign.display), 1u);
  provoke_error(other.display);
  EXPECT_EQ(other_seen, 1);
  provoke_error(second->get());
  EXPECT_TRUE(second->take_error());
  EXPECT_EQ(base_count(second->get()), 0u);
}

// What a lost server did, in order: "report :N" from the report, "base"
// from the handler that was there before (the toolkit's, which would end
// the process).
std::vector<std::string> lost_events;
int base_io_handler(::Display*) {
  lost_events.push_back("base");
  return 0;
}

// Another connection's lost server is reported with its display's name,
// once, before the handler that was there first; the capture layer's own
// connections only break.
TEST(X11CaptureErrorHandlers, AnotherConnectionsLostServerIsReportedBeforeItsOwnHandler) {
  auto server = std::make_unique<test::XServer>();
  const std::string name = server->display();
  XSetIOErrorHandler(base_io_handler);
  report_lost_servers([](const std::string& display) { lost_events.push_back("report " + display); });
  // Xlib cannot close a connection whose server is gone: what the two
  // connections hold stays behind, and is no leak of this code.
#ifdef __SANITIZE_ADDRESS__
  __lsan_disable();
#endif
  std::string why;
  auto own = Connection::open(name, why);
  ::Display* shell = XOpenDisplay(name.c_str());
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
  ASSERT_TRUE(own) << why;
  ASSERT_TRUE(shell);
  XSetIOErrorExitHandler(shell, [](::Display*, void*) {}, nullptr);  // this test goes on

  server.reset();
  XSync(own->get(), False);
  EXPECT_TRUE(own->broken());
  EXPECT_TRUE(lost_events.empty());
  XSync(shell, False);
  EXPECT_EQ(lost_events, (std::vector<std::string>{"report " + name, "base"}));
}

}  // namespace
}  // namespace zov_desktop::platform::capture::x11
