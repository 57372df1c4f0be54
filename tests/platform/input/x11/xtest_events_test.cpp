#include "platform/input/x11/xtest_events.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "input/input.h"
#include "input/macos/mac_injector.h"
#include "platform/capture/x11/connection.h"
#include "support/x_server.h"
#include "watcher.h"

namespace zov_desktop::platform::input::x11 {
namespace {

using namespace std::chrono_literals;
namespace in = zov_desktop::input;

using test::Watcher;

struct XTestEventsTest : ::testing::Test {
  zov_desktop::test::XServer server;
  Watcher watcher{server.display()};
  const std::vector<KeySym> keymap_before = watcher.keymap();
  const std::string xkb_keymap_before = watcher.xkb_keymap();
  const unsigned group_before = watcher.locked_group();
  std::shared_ptr<EventServices> events = open_events(server.display().c_str());
  in::Input input{std::make_unique<in::macos::MacInjector>(events)};

  void TearDown() override {
    input.release_all();
    input.injector.reset();
    events.reset();
    EXPECT_EQ(watcher.keymap(), keymap_before);
    EXPECT_EQ(watcher.xkb_keymap(), xkb_keymap_before);
    EXPECT_EQ(watcher.locked_group(), group_before);
  }

  void tap(std::uint32_t keysym) {
    input.key(keysym, true);
    input.key(keysym, false);
  }
};

TEST_F(XTestEventsTest, ProbeFindsXTest) { EXPECT_NE(events->create_source(), nullptr); }

TEST_F(XTestEventsTest, TypedWordShortcutsAndHebrew) {
  for (char c : std::string("hello")) tap(static_cast<std::uint32_t>(c));
  ASSERT_TRUE(watcher.wait_keys(5));
  EXPECT_EQ(watcher.keys, (std::vector<KeySym>{XK_h, XK_e, XK_l, XK_l, XK_o}));
  watcher.keys.clear();
  watcher.key_states.clear();

  // Control+c, then Command+? (Shift made up for the question mark).
  input.key(XK_Control_L, true);
  tap(XK_c);
  input.key(XK_Control_L, false);
  input.key(XK_Meta_L, true);
  tap(XK_question);
  input.key(XK_Meta_L, false);
  ASSERT_TRUE(watcher.wait_keys(5));
  EXPECT_EQ(watcher.keys, (std::vector<KeySym>{XK_Control_L, XK_c, XK_Super_L, XK_Shift_L, XK_question}));
  EXPECT_TRUE(watcher.key_states[1] & ControlMask);
  EXPECT_TRUE(watcher.key_states[4] & ShiftMask);
  watcher.keys.clear();
  watcher.key_states.clear();

  // Hebrew alef as text, again while Shift is held (text comes without the
  // held modifiers), then plain text again.
  tap(0xce0);
  input.key(XK_Shift_L, true);
  tap(0xce0);
  input.key(XK_Shift_L, false);
  tap(XK_x);
  ASSERT_TRUE(watcher.wait_keys(4));
  EXPECT_EQ(watcher.keys, (std::vector<KeySym>{0x10005d0, XK_Shift_L, 0x10005d0, XK_x}));
  EXPECT_EQ(watcher.key_states[2] & ShiftMask, 0u);
  // Nothing is left held: the last key comes without modifiers.
  EXPECT_EQ(watcher.key_states[3] & (ShiftMask | ControlMask | Mod4Mask), 0u);
}

TEST_F(XTestEventsTest, KeymapIsRestoredWhenTheConnectionCloses) {
  const auto before = watcher.keymap();
  for (std::uint32_t keysym : {0xce0u, 0xce1u, 0x20acu, 0x61u}) tap(keysym);
  ASSERT_TRUE(watcher.wait_keys(4));
  EXPECT_EQ(watcher.keys, (std::vector<KeySym>{0x10005d0, 0x10005d1, 0x10020ac, XK_a}));
  EXPECT_NE(watcher.keymap(), before);
  input.injector.reset();
  events.reset();
  EXPECT_EQ(watcher.keymap(), before);
}

TEST_F(XTestEventsTest, PointerClicksAndWheel) {
  input.injector->pointer(0, 0, 321, 123.4);
  EXPECT_TRUE(watcher.wait_for([&] { return watcher.pointer() == std::pair{321, 123}; }));

  input.injector->pointer(0, in::buttons::left, 40, 50);
  input.injector->pointer(in::buttons::left, 0, 40, 50);
  input.injector->pointer(0, in::buttons::right, 40, 50);
  input.injector->pointer(in::buttons::right, 0, 40, 50);
  input.injector->pointer(0, in::buttons::wheel_up, 40, 50);
  input.injector->pointer(in::buttons::wheel_up, 0, 40, 50);
  input.injector->pointer(0, in::buttons::wheel_down, 40, 50);
  input.injector->pointer(in::buttons::wheel_down, 0, 40, 50);
  ASSERT_TRUE(watcher.wait_buttons(4));
  EXPECT_EQ(watcher.buttons, (std::vector<unsigned>{1, 3, 4, 5}));
  EXPECT_EQ(watcher.pointer(), (std::pair{40, 50}));
}

TEST(XTestEventsGone, ALostServerSkipsEveryEventAndEndsNothing) {
  auto server = std::make_unique<zov_desktop::test::XServer>();
  auto events = open_events(server->display().c_str());
  {
    in::Input input{std::make_unique<in::macos::MacInjector>(events)};
    input.key(0xce0, true);  // a spare keycode now types alef
    server.reset();
    for (int i = 0; i < 3; ++i) {
      input.key(0xce1, true);
      input.key(XK_a, true);
      input.key(XK_a, false);
      input.injector->pointer(0, in::buttons::left | in::buttons::wheel_up, 10, 10);
      input.injector->pointer(in::buttons::left, 0, 10, 10);
    }
    input.release_all();
  }
  EXPECT_EQ(events->create_source(), nullptr);
  events.reset();  // closing asks nothing of the lost server
}

// Xlib's error handlers are process-wide. An error on a connection of some
// other part of the process still reaches the handler that was installed
// before, once, however the injector's and the capture's connections
// interleave.
std::mutex base_mutex;
std::multiset<Display*> base_seen;
int base_handler(Display* display, XErrorEvent*) {
  std::lock_guard lock(base_mutex);
  base_seen.insert(display);
  return 0;
}

TEST(XTestEventsErrors, OtherConnectionsErrorsReachTheirHandlerOnce) {
  zov_desktop::test::XServer server;
  XSetErrorHandler(base_handler);
  std::string why;
  auto capture_first = capture::x11::Connection::open(server.display(), why);
  ASSERT_TRUE(capture_first) << why;
  auto events = open_events(server.display().c_str());
  auto capture_second = capture::x11::Connection::open(server.display(), why);
  ASSERT_TRUE(capture_second) << why;
  auto more_events = open_events(server.display().c_str());
  ASSERT_NE(more_events->create_source(), nullptr);

  Display* foreign = XOpenDisplay(server.display().c_str());
  ASSERT_NE(foreign, nullptr);
  XMapWindow(foreign, 0x7FFFFFF0);  // no such window: BadWindow
  XSync(foreign, False);
  {
    std::lock_guard lock(base_mutex);
    EXPECT_EQ(base_seen.count(foreign), 1u);
    EXPECT_EQ(base_seen.size(), 1u);
  }
  XCloseDisplay(foreign);
}

TEST(XTestEventsProbe, NoSourceWithoutXTest) {
  zov_desktop::test::XServer server(zov_desktop::test::XServer::Options{.extra_args = {"-extension", "XTEST"}});
  EXPECT_EQ(open_events(server.display().c_str())->create_source(), nullptr);
}

}  // namespace
}  // namespace zov_desktop::platform::input::x11
