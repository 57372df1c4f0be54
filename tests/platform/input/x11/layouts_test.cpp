// The keyboard path (Input, MacInjector, XTest) under the layouts that
// customers have, set with setxkbmap on a private X server: what a
// recording client receives when the viewer types, and that the keymap
// (as xkbcomp prints it), the lock keys and the group are as they were
// when the stream has ended.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "input/input.h"
#include "input/keysym.h"
#include "input/macos/mac_injector.h"
#include "platform/input/x11/xtest_events.h"
#include "support/x_server.h"
#include "timing/timing.h"
#include "watcher.h"

namespace zov_desktop::platform::input::x11 {
namespace {

using namespace std::chrono_literals;
using test::Watcher;
namespace in = zov_desktop::input;

constexpr unsigned kShortcutMods = ControlMask | Mod1Mask | Mod4Mask;

// What the recorder should see: a character, and whether Control came with it.
struct Received {
  char32_t character = 0;
  bool control = false;
  bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r) {
  return out << "U+" << std::hex << static_cast<std::uint32_t>(r.character) << (r.control ? " with Control" : "");
}

// Viewers send Latin-1 as its own keysyms, the rest may come as Unicode keysyms.
std::uint32_t unicode_keysym(char32_t c) { return c <= 0xff ? c : 0x1000000 + c; }

// The keysym a viewer sends for a character: its legacy keysym where it
// has one (Latin-1, Hebrew 0xce0..., Cyrillic 0x6c0..., the euro sign),
// else its Unicode keysym.
std::uint32_t viewer_keysym(char32_t c) {
  if (c <= 0xff) return c;
  for (std::uint32_t k = 0x100; k < 0x2100; ++k) {
    if (in::keysym::keysym_char(k) == c) return k;
  }
  return unicode_keysym(c);
}

bool us_shifted(char32_t c) {
  return (c >= U'A' && c <= U'Z') || std::u32string_view(U"~!@#$%^&*()_+{}|:\"<>?").find(c) != std::u32string_view::npos;
}

std::vector<Received> as_text(std::u32string_view text) {
  std::vector<Received> out;
  for (char32_t c : text) out.push_back({c, false});
  return out;
}

struct Agent {
  std::shared_ptr<EventServices> events;
  in::Input input;
  explicit Agent(const std::string& display)
      : events(open_events(display.c_str())), input(std::make_unique<in::macos::MacInjector>(events)) {}
  ~Agent() { end(); }
  void end() {
    if (!input.injector) return;
    input.release_all();
    input.injector.reset();
    events.reset();
  }

  void tap(std::uint32_t keysym) {
    input.key(keysym, true);
    input.key(keysym, false);
  }
  // As a viewer on a US keyboard types: Shift held around capitals and
  // shifted symbols.
  void type(std::u32string_view text, std::uint32_t (*keysym)(char32_t) = viewer_keysym) {
    for (char32_t c : text) {
      if (us_shifted(c)) input.key(XK_Shift_L, true);
      tap(keysym(c));
      if (us_shifted(c)) input.key(XK_Shift_L, false);
    }
  }
  // As a viewer on a German keyboard types the symbols of its third level.
  void type_with(std::uint32_t modifier, std::u32string_view text) {
    for (char32_t c : text) {
      input.key(modifier, true);
      tap(viewer_keysym(c));
      input.key(modifier, false);
    }
  }
  void shortcut(char c) {
    input.key(XK_Control_L, true);
    tap(static_cast<std::uint32_t>(c));
    input.key(XK_Control_L, false);
  }
};

struct LayoutTest : ::testing::Test {
  zov_desktop::test::XServer server;
  std::unique_ptr<Watcher> watcher;
  std::string keymap_before;
  unsigned locks_before = 0;
  unsigned group_before = 0;
  std::unique_ptr<Agent> agent;

  void set_layout(const std::string& args) {
    ASSERT_EQ(zov_desktop::test::set_keyboard_layout(server.display(), args), 0) << args;
  }

  // The desktop with a layout and its active group, then a stream on it.
  void start(const std::string& layout, unsigned group) {
    set_layout(layout);
    watcher = std::make_unique<Watcher>(server.display());
    watcher->lock_group(group);
    keymap_before = watcher->xkb_keymap();
    ASSERT_FALSE(keymap_before.empty());
    locks_before = watcher->locked_mods();
    group_before = watcher->locked_group();
    agent = std::make_unique<Agent>(server.display());
  }
  // The stream ends: everything is as it was before.
  void finish() {
    agent.reset();
    EXPECT_EQ(watcher->xkb_keymap(), keymap_before);
    EXPECT_EQ(watcher->locked_mods(), locks_before);
    EXPECT_EQ(watcher->locked_group(), group_before);
    EXPECT_TRUE(watcher->wait_for([&] { return !watcher->any_key_down(); }, 5s));
  }
  void TearDown() override {
    if (agent) finish();
    timing::set_scale(1.0);
  }

  std::vector<Received> received() const {
    std::vector<Received> out;
    for (const test::Typed& k : watcher->typed()) {
      const auto c = in::keysym::keysym_char(static_cast<std::uint32_t>(k.keysym));
      out.push_back({c.value_or(0), (k.state & ControlMask) != 0});
      // Text comes without the viewer's other modifiers.
      EXPECT_EQ(k.state & kShortcutMods & ~ControlMask, 0u) << std::hex << k.keysym << " state " << k.state;
    }
    return out;
  }
  // Waits for `want.size()` key presses, read only now, and compares.
  void expect_received(const std::vector<Received>& want) {
    watcher->wait_for([&] { return watcher->typed().size() >= want.size(); }, 10s);
    EXPECT_EQ(received(), want);
    watcher->keys.clear();
    watcher->key_states.clear();
  }
};

struct LayoutCase {
  const char* layout;  // setxkbmap's arguments
  unsigned group;      // the group made active
  std::u32string own;  // text in the layout's own script
  bool has_ascii;      // a key for every ASCII character (de has only dead keys for ^ and `)
};

TEST_F(LayoutTest, EveryLayoutTypesWhatTheViewerSent) {
  const std::u32string ascii = U"Hello, World! 1234567890 @#$%^&*()_+-=[]{};':\"\\|,./<>?`~ x";
  std::u32string hebrew;
  for (char32_t c = 0x5d0; c <= 0x5ea; ++c) hebrew += c;
  std::u32string russian;
  for (char32_t c = 0x430; c <= 0x44f; ++c) russian += c;
  russian += U'\u0451';
  const LayoutCase cases[] = {
      {"-layout us,il -option grp:alt_shift_toggle", 1, U"\u05e9\u05dc\u05d5\u05dd " + hebrew + hebrew, true},
      {"-layout de", 0, U"\u00e4\u00f6\u00fc\u00df \u00c4\u00d6\u00dc \u20ac \u00b5", false},
      {"-layout fr", 0, U"\u00e9\u00e8\u00e7\u00e0\u00f9 \u00b2 \u00a3 \u20ac", true},
      {"-layout us,ru", 1, U"\u043f\u0440\u0438\u0432\u0435\u0442 " + russian, true},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.layout);
    start(c.layout, c.group);
    const auto start_keymap = watcher->keymap();
    agent->type(ascii);
    expect_received(as_text(ascii));
    if (c.has_ascii) {
      EXPECT_EQ(watcher->keymap(), start_keymap);  // no spare keycode bound
    }

    // The layout's own letters go through its own keys: the keymap never
    // changes for them, however late a client reads.
    // Sent as legacy keysyms and as Unicode keysyms.
    const auto keymap = watcher->keymap();
    agent->type(c.own);
    agent->type(c.own, unicode_keysym);
    expect_received(as_text(c.own + c.own));
    EXPECT_EQ(watcher->keymap(), keymap);

    agent->shortcut('c');
    agent->shortcut('v');
    expect_received({{U'c', true}, {U'v', true}});
    finish();
  }
}

TEST_F(LayoutTest, BindingsThatANewKeymapWipedAreMadeAgain) {
  start("-layout us", 0);
  const std::u32string greek = U"\u03b1\u03b2\u03b3";  // on no key of these layouts
  agent->type(greek);
  expect_received(as_text(greek));
  // The same layout again empties the spare keycodes.
  set_layout("-layout us");
  agent->type(greek + greek);
  expect_received(as_text(greek + greek));

  // Changes of the layout with the viewer's AltGr held around symbols.
  for (const char* layout : {"-layout de", "-layout fr", "-layout us"}) {
    SCOPED_TRACE(layout);
    set_layout(layout);
    agent->type_with(XK_ISO_Level3_Shift, U"@{}[]");
    agent->type(greek);
    expect_received(as_text(U"@{}[]" + greek));
  }
}

TEST_F(LayoutTest, AGermanViewersAltGrTypesTheThirdLevel) {
  start("-layout de", 0);
  const auto keymap = watcher->keymap();
  const std::u32string third = U"@{}[]\\|~\u20ac";
  for (std::uint32_t altgr : {XK_ISO_Level3_Shift, XK_Alt_R}) agent->type_with(altgr, third);
  // Without the Alt state, and on the layout's own keys: AltGr is its own
  // key, not one bound for the occasion.
  expect_received(as_text(third + third));
  EXPECT_EQ(watcher->keymap(), keymap);
}

TEST_F(LayoutTest, TheLastCharactersReachAClientThatReadsBehind) {
  timing::set_scale(3.0);  // the bindings' last moments, long enough for a reader 30 ms behind
  start("-layout us", 0);
  const std::u32string greek = U"\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6";
  agent->type(greek);
  std::thread end([&] { agent->end(); });
  std::this_thread::sleep_for(30ms);
  expect_received(as_text(greek));
  end.join();
}

TEST_F(LayoutTest, TheViewersGroupSwitchesAreUndoneAtTheEnd) {
  const std::string layout = "-layout us,il -option grp:alt_shift_toggle";
  start(layout, 0);
  // Shift+Alt switches the customer's layout to Hebrew; the end switches it back.
  agent->input.key(XK_Shift_L, true);
  agent->input.key(XK_Alt_L, true);
  agent->input.key(XK_Alt_L, false);
  agent->input.key(XK_Shift_L, false);
  EXPECT_TRUE(watcher->wait_for([&] { return watcher->locked_group() == 1; }, 5s));
  finish();

  // Text lets go of both while they are held; pressed again for a click,
  // they switch nothing.
  start(layout, 0);
  agent->input.key(XK_Shift_L, true);
  agent->input.key(XK_Alt_L, true);
  EXPECT_TRUE(watcher->wait_for([&] { return watcher->locked_group() == 1; }, 5s));
  agent->tap(0xce0);
  agent->input.injector->pointer(0, in::buttons::left, 10, 10);
  agent->input.injector->pointer(in::buttons::left, 0, 10, 10);
  ASSERT_TRUE(watcher->wait_buttons(1));
  EXPECT_EQ(watcher->locked_group(), 1u);
  agent->input.key(XK_Alt_L, false);
  agent->input.key(XK_Shift_L, false);
  expect_received({{U'\u05d0', false}});
}

TEST_F(LayoutTest, NewBindingsInQuickSuccessionReachALiveReader) {
  // The reader's Xlib fetches each new binding when it reads the key, and
  // forgets the changes noticed meanwhile.
  start("-layout fr", 0);
  watcher->refreshes_mapping = false;
  std::vector<Received> want;
  for (char32_t c = 0x3b1; c <= 0x3c9; ++c) want.push_back({c, false});
  for (char32_t c = 0x430; c <= 0x44f; ++c) want.push_back({c, false});
  for (std::size_t i = 4; i < want.size(); i += 6) want.insert(want.begin() + static_cast<long>(i), {U'1', true});
  std::thread typist([&] {
    for (const Received& r : want) {
      if (r.control) {
        agent->shortcut(static_cast<char>(r.character));
      } else {
        agent->tap(unicode_keysym(r.character));
      }
    }
  });
  watcher->wait_for([&] { return watcher->typed().size() >= want.size(); }, 20s);
  typist.join();
  EXPECT_EQ(received(), want);
}

}  // namespace
}  // namespace zov_desktop::platform::input::x11
