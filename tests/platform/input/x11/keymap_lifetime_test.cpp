// What a stream leaves behind on the X server when it ends, and what an
// earlier run that died left for the next one.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "input/input.h"
#include "input/macos/mac_injector.h"
#include "platform/input/x11/xtest_events.h"
#include "support/x_server.h"
#include "watcher.h"

namespace zov_desktop::platform::input::x11 {
namespace {

using namespace std::chrono_literals;
using test::Watcher;
namespace in = zov_desktop::input;

struct AgentRun {
  std::shared_ptr<EventServices> events;
  in::Input input;
  explicit AgentRun(const std::string& display)
      : events(open_events(display.c_str())), input(std::make_unique<in::macos::MacInjector>(events)) {}
  void tap(std::uint32_t keysym) {
    input.key(keysym, true);
    input.key(keysym, false);
  }
  void end() {
    input.release_all();
    input.injector.reset();
    events.reset();
  }
};

TEST(KeymapLifetime, LockKeysArePutBackAsTheStreamFoundThem) {
  zov_desktop::test::XServer server;
  Watcher watcher(server.display());
  const unsigned num_lock = watcher.num_lock_mask();
  const unsigned both = LockMask | num_lock;
  for (unsigned before : {0u, both, unsigned{LockMask}}) {
    SCOPED_TRACE(before);
    watcher.lock_mods(both, before);
    AgentRun run(server.display());
    run.tap(XK_Caps_Lock);
    run.tap(XK_Num_Lock);
    EXPECT_TRUE(watcher.wait_for([&] { return (watcher.locked_mods() & both) == (before ^ both); }, 5s));
    run.end();
    EXPECT_EQ(watcher.locked_mods() & both, before);
  }
}

std::vector<KeySym> default_keymap(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> out(map, map + (max - min + 1) * per);
  XFree(map);
  XCloseDisplay(d);
  return out;
}

TEST(KeymapLifetime, SpareKeycodesOfARunThatDiedAreReclaimed) {
  zov_desktop::test::XServer server;
  const auto before = default_keymap(server.display());

  // A run that types letters the keymap lacks and dies without cleaning up.
  // Forked before this process has any thread or X connection of its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AgentRun run(server.display());
    for (std::uint32_t k = 0xce0; k < 0xce0 + 25; ++k) run.tap(k);
    XSync(XOpenDisplay(server.display().c_str()), False);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  Watcher watcher(server.display());
  ASSERT_NE(watcher.keymap(), before);  // its bindings are left

  // The next run takes them back at its start, and has spares again.
  AgentRun run(server.display());
  EXPECT_EQ(watcher.keymap(), before);
  std::u32string text;
  for (char32_t c = 0x5d0; c < 0x5d0 + 15; ++c) text += c;
  for (char32_t c : text) run.tap(0x1000000 + c);
  ASSERT_TRUE(watcher.wait_for([&] { return watcher.typed().size() >= text.size(); }));
  std::vector<KeySym> want;
  for (char32_t c : text) want.push_back(0x1000000 + c);
  EXPECT_EQ(watcher.typed_keysyms(), want);
  run.end();
  EXPECT_EQ(watcher.keymap(), before);
}

TEST(KeymapLifetime, ALiveRunKeepsItsSpareKeycodes) {
  zov_desktop::test::XServer server;
  Watcher watcher(server.display());
  const auto before = watcher.keymap();
  AgentRun first(server.display());
  first.tap(0xce0);  // alef on a spare keycode
  ASSERT_TRUE(watcher.wait_for([&] { return watcher.typed().size() >= 1; }));
  const auto bound = watcher.keymap();

  AgentRun second(server.display());
  EXPECT_EQ(watcher.keymap(), bound);
  second.tap(0xce1);
  first.tap(0xce0);
  ASSERT_TRUE(watcher.wait_for([&] { return watcher.typed().size() >= 3; }));
  EXPECT_EQ(watcher.typed_keysyms(), (std::vector<KeySym>{0x10005d0, 0x10005d1, 0x10005d0}));
  second.end();
  first.end();
  EXPECT_EQ(watcher.keymap(), before);
}

struct Claim {
  std::uint32_t owner, mark, code, keysym;
};

// The root window's record of bound spare keycodes, item by item.
std::vector<Claim> claims(Display* display) {
  std::vector<Claim> out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "ZOV_SPARE_KEYCODES", False), 0,
                     1 << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  if (data != nullptr && format == 32) {
    const auto* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i + 4 <= count; i += 4) {
      out.push_back({static_cast<std::uint32_t>(items[i]), static_cast<std::uint32_t>(items[i + 1]),
                     static_cast<std::uint32_t>(items[i + 2]), static_cast<std::uint32_t>(items[i + 3])});
    }
  }
  if (data != nullptr) XFree(data);
  return out;
}

TEST(KeymapLifetime, ARunMarkedWithTheTopBitSetKnowsItsOwnEntries) {
  zov_desktop::test::XServer server;
  Watcher watcher(server.display());
  const auto before = watcher.keymap();
  // Runs draw their mark at random: start them until one has the top bit.
  std::unique_ptr<AgentRun> first;
  for (int i = 0; i < 64 && !first; ++i) {
    auto run = std::make_unique<AgentRun>(server.display());
    run->tap(0xce0);
    const auto record = claims(watcher.display());
    ASSERT_EQ(record.size(), 1u);
    if (record[0].mark >= 0x80000000u) {
      first = std::move(run);
    } else {
      run->end();
    }
  }
  ASSERT_TRUE(first);
  const std::uint32_t mark = claims(watcher.display())[0].mark;

  // Another run takes none of its keycodes.
  const auto bound = watcher.keymap();
  AgentRun second(server.display());
  EXPECT_EQ(watcher.keymap(), bound);
  second.end();

  // Many different characters: one entry per keycode, updated in place.
  for (std::uint32_t c = 0x410; c < 0x410 + 40; ++c) first->tap(0x1000000 + c);  // Cyrillic letters
  ASSERT_TRUE(watcher.wait_for([&] { return watcher.typed().size() >= 41; }));
  const auto record = claims(watcher.display());
  std::vector<std::uint32_t> codes;
  for (const Claim& c : record) {
    EXPECT_EQ(c.mark, mark);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), c.code), 0) << c.code;
    codes.push_back(c.code);
  }
  first->end();
  EXPECT_TRUE(claims(watcher.display()).empty());
  EXPECT_EQ(watcher.keymap(), before);
}

}  // namespace
}  // namespace zov_desktop::platform::input::x11
