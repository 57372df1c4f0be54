// What an application on the desktop receives when the viewer types: the
// whole keyboard path (Input, MacInjector, XTest) against a recording client
// on a private X server. After every test the keymap, the lock keys, the
// group and the keys held are as they were before.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
using test::Typed;
using test::Watcher;
namespace in = zov_desktop::input;

// The keysym a viewer sends for a character.
std::uint32_t viewer_keysym(char32_t c) { return c <= 0xff ? c : 0x1000000 + c; }

// The keysym an application looks the character up as.
KeySym received_keysym(char32_t c) { return c <= 0xff ? c : 0x1000000 + c; }

std::vector<KeySym> received(const std::u32string& text) {
  std::vector<KeySym> out;
  for (char32_t c : text) out.push_back(received_keysym(c));
  return out;
}

constexpr unsigned kAnyModifier = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

struct KeyboardTest : ::testing::Test {
  zov_desktop::test::XServer server;
  Watcher watcher{server.display()};
  const std::vector<KeySym> keymap_before = watcher.keymap();
  const std::string xkb_keymap_before = watcher.xkb_keymap();
  const unsigned locks_before = watcher.locked_mods();
  const unsigned group_before = watcher.locked_group();
  std::shared_ptr<EventServices> events = open_events(server.display().c_str());
  in::Input input{std::make_unique<in::macos::MacInjector>(events)};

  void TearDown() override {
    input.release_all();
    input.injector.reset();
    events.reset();
    EXPECT_EQ(watcher.keymap(), keymap_before);
    EXPECT_EQ(watcher.xkb_keymap(), xkb_keymap_before);
    EXPECT_EQ(watcher.locked_mods(), locks_before);
    EXPECT_EQ(watcher.locked_group(), group_before);
    EXPECT_TRUE(watcher.wait_for([&] { return !watcher.any_key_down(); }, 5s));
  }

  void tap(std::uint32_t keysym) {
    input.key(keysym, true);
    input.key(keysym, false);
  }
  void type(const std::u32string& text) {
    for (char32_t c : text) tap(viewer_keysym(c));
  }
  bool wait_typed(std::size_t n) {
    return watcher.wait_for([&] { return watcher.typed().size() >= n; });
  }
};

TEST_F(KeyboardTest, AReaderThatIsLateGetsEveryCharacterAsTyped) {
  // Characters of the keymap go through their own keys: the keymap never
  // changes for them, however late a client looks its keycodes up.
  const std::u32string ascii = U"abcdefghijklmnopqrstuvwxyz0123456789 The @ {sign} ~ ?! (x)";
  type(ascii);
  ASSERT_TRUE(wait_typed(ascii.size()));
  EXPECT_EQ(watcher.typed_keysyms(), received(ascii));
  EXPECT_EQ(watcher.keymap(), keymap_before);
  for (const Typed& k : watcher.typed()) EXPECT_EQ(k.state & ~ShiftMask, 0u) << std::hex << k.keysym;

  // The others go through spare keycodes, each bound once while there are
  // spares enough.
  watcher.keys.clear();
  watcher.key_states.clear();
  const std::u32string other = U"\u05e9\u05dc\u05d5\u05dd \u00e9t\u00e9 \u20ac5 \u05e9\u05dc\u05d5\u05dd";
  type(other);
  ASSERT_TRUE(wait_typed(other.size()));
  EXPECT_EQ(watcher.typed_keysyms(), received(other));
}

TEST_F(KeyboardTest, SparesAreNotReboundUnderAReaderThatKeepsUp) {
  // More different missing characters than there are spare keycodes, typed
  // as fast as they come, twice.
  std::u32string text;
  for (char32_t c = 0x5d0; c <= 0x5ea; ++c) text += c;  // the Hebrew letters
  for (char32_t c = 0x3b1; c <= 0x3c9; ++c) text += c;  // the Greek small letters
  text += text;
  std::thread typist([&] { type(text); });
  const bool all = wait_typed(text.size());
  typist.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(watcher.typed_keysyms(), received(text));
}

TEST_F(KeyboardTest, ShortcutReleasedUnderAnotherKeysymLeavesNothingDown) {
  // Control down, Shift down, "A" down, Shift up, "a" up, Control up.
  input.key(XK_Control_L, true);
  input.key(XK_Shift_L, true);
  input.key(XK_A, true);
  input.key(XK_Shift_L, false);
  input.key(XK_a, false);
  input.key(XK_Control_L, false);
  EXPECT_TRUE(input.pressed.empty());
  EXPECT_TRUE(watcher.wait_for([&] { return !watcher.any_key_down(); }, 3s));
  tap(XK_z);
  ASSERT_TRUE(wait_typed(2));
  // One press of the key, no repeats, then the marker.
  const auto typed = watcher.typed();
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].keysym, static_cast<KeySym>(XK_A));
  EXPECT_TRUE(typed[0].state & ControlMask);
  EXPECT_EQ(typed[1].keysym, static_cast<KeySym>(XK_z));
}

TEST_F(KeyboardTest, KeypadDigitsAndDecimalWhateverTheNumLock) {
  const std::vector<std::uint32_t> sent = {0xffb0, 0xffb1, 0xffb2, 0xffb3, 0xffb4, 0xffb5, 0xffb6,
                                           0xffb7, 0xffb8, 0xffb9, 0xffae, 0xffac, 0xffab};
  const std::vector<KeySym> want = {XK_KP_0, XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5,       XK_KP_6,
                                    XK_KP_7, XK_KP_8, XK_KP_9, XK_KP_Decimal, XK_KP_Decimal, XK_KP_Add};
  const unsigned num_lock = watcher.num_lock_mask();
  ASSERT_NE(num_lock, 0u);
  for (unsigned locked : {0u, num_lock}) {
    SCOPED_TRACE(locked);
    watcher.lock_mods(num_lock, locked);
    watcher.keys.clear();
    watcher.key_states.clear();
    for (std::uint32_t k : sent) tap(k);
    ASSERT_TRUE(wait_typed(want.size()));
    EXPECT_EQ(watcher.typed_keysyms(), want);
  }
  // Held down and released later, a keypad digit is released too.
  input.key(0xffb7, true);
  input.key(0xffb8, true);
  input.key(0xffb7, false);
  input.key(0xffb8, false);
  EXPECT_TRUE(watcher.wait_for([&] { return !watcher.any_key_down(); }, 3s));
}

TEST_F(KeyboardTest, TextArrivesWithoutTheModifiersHeldForIt) {
  // AltGr (either keysym) then "@" and a character the keymap lacks.
  for (std::uint32_t altgr : {0xffeau, 0xfe03u}) {
    input.key(altgr, true);
    type(U"@\u0436");
    input.key(altgr, false);
  }
  // Control then a Hebrew letter is text; a shortcut after it still has Control.
  input.key(XK_Control_L, true);
  tap(0xce9);
  tap(XK_c);
  input.injector->pointer(0, in::buttons::left, 10, 10);
  input.injector->pointer(in::buttons::left, 0, 10, 10);
  input.key(XK_Control_L, false);
  // After a Caps Lock tap, text keeps its case.
  tap(XK_Caps_Lock);
  type(U"aB\u0436");
  tap(XK_Caps_Lock);

  ASSERT_TRUE(wait_typed(9));
  const auto typed = watcher.typed();
  const std::vector<KeySym> want = {XK_at, 0x1000436, XK_at, 0x1000436, 0x10005d9, XK_c,
                                    XK_a,  XK_B,      0x1000436};
  std::vector<KeySym> got;
  for (const Typed& k : typed) got.push_back(k.keysym);
  ASSERT_EQ(got, want);
  for (std::size_t i : {0u, 2u, 7u}) EXPECT_EQ(typed[i].state & kAnyModifier, unsigned{ShiftMask}) << i;
  for (std::size_t i : {1u, 3u, 4u, 6u, 8u}) EXPECT_EQ(typed[i].state & kAnyModifier, 0u) << i;
  EXPECT_EQ(typed[5].state & kAnyModifier, unsigned{ControlMask});
  ASSERT_TRUE(watcher.wait_buttons(1));
  EXPECT_TRUE(watcher.button_states[0] & ControlMask);
}

TEST_F(KeyboardTest, FunctionKeysBeyondTheKeymap) {
  std::vector<KeySym> want;
  for (std::uint32_t f = 1; f <= 20; ++f) {
    tap(0xffbe + f - 1);
    want.push_back(XK_F1 + f - 1);
  }
  // Held across other typing, F13 stays F13 until it is released.
  input.key(0xffca, true);
  type(U"\u05d0\u05d1");
  input.key(0xffca, false);
  want.insert(want.end(), {XK_F13, 0x10005d0, 0x10005d1});
  ASSERT_TRUE(wait_typed(want.size()));
  EXPECT_EQ(watcher.typed_keysyms(), want);
}

TEST_F(KeyboardTest, FollowsKeymapChangesOfOtherClients) {
  type(U"a");
  ASSERT_TRUE(wait_typed(1));
  // Another client moves "a" away: its key now types "ä".
  const KeyCode a_key = XKeysymToKeycode(watcher.display(), XK_a);
  int per = 0;
  KeySym* old = XGetKeyboardMapping(watcher.display(), a_key, 1, &per);
  std::vector<KeySym> saved(old, old + per);
  XFree(old);
  std::vector<KeySym> umlaut(saved.size(), NoSymbol);
  umlaut[0] = XK_adiaeresis;
  umlaut[1] = XK_Adiaeresis;
  XChangeKeyboardMapping(watcher.display(), a_key, per, umlaut.data(), 1);
  XSync(watcher.display(), False);

  type(U"\u00e4a");
  ASSERT_TRUE(wait_typed(3));
  EXPECT_EQ(watcher.typed_keysyms(), (std::vector<KeySym>{XK_a, XK_adiaeresis, XK_a}));
  XChangeKeyboardMapping(watcher.display(), a_key, per, saved.data(), 1);
  XSync(watcher.display(), False);
}

}  // namespace
}  // namespace zov_desktop::platform::input::x11
