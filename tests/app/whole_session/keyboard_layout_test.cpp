// The representative types on a customer's Hebrew layout, through the
// whole product: the viewer behind the relay sends keysyms as real viewers
// do, the recorder reads its queue a second late as a busy application
// does, and Stop leaves the customer's keyboard as it was.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "input/keysym.h"
#include "whole_session.h"

namespace zov_desktop::app::test {
namespace {

using namespace std::chrono_literals;
using zov_desktop::test::desktop::AgentSession;
using zov_desktop::test::desktop::wait_until;
namespace desktop = zov_desktop::test::desktop;

constexpr unsigned long kShiftL = 0xffe1, kControlL = 0xffe3, kAltL = 0xffe9;
constexpr unsigned kControlMask = 0x04, kAltMask = 0x08, kSuperMask = 0x40;

// What the recorder read: a character, and whether Control came with it.
struct Typed {
  char32_t character = 0;
  bool control = false;
  bool operator==(const Typed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Typed& t) {
  return out << "U+" << std::hex << static_cast<std::uint32_t>(t.character) << (t.control ? " with Control" : "");
}

bool modifier_key(unsigned long keysym) {
  return (keysym >= 0xffe1 && keysym <= 0xffee) || (keysym >= 0xfe01 && keysym <= 0xfe13) || keysym == 0xff7f;
}

// The presses of other keys than modifiers among the recorder's lines from
// `from` on, once there are `n` of them (or 30 s have passed). Text comes
// without Alt or Super.
std::vector<Typed> typed(AgentSession& s, std::size_t from, std::size_t n) {
  std::vector<Typed> out;
  wait_until(
      [&] {
        out.clear();
        const auto lines = s.recorder()->lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
          std::istringstream in(lines[i]);
          std::string word, name, text, keysym, state;
          in >> word >> name >> text >> keysym >> state;
          if (word != "key" || modifier_key(std::stoul(keysym, nullptr, 16))) continue;
          const unsigned mods = static_cast<unsigned>(std::stoul(state, nullptr, 16));
          EXPECT_EQ(mods & (kAltMask | kSuperMask), 0u) << lines[i];
          const auto c = zov_desktop::input::keysym::keysym_char(static_cast<std::uint32_t>(std::stoul(keysym, nullptr, 16)));
          out.push_back({c.value_or(0), (mods & kControlMask) != 0});
        }
        return out.size() >= n;
      },
      30s, 100ms);
  return out;
}

TEST_F(WholeSession, AHebrewLayoutTypedThroughTheViewerReachesALateReaderAndStopLeavesItAsItWas) {
  session_ = std::make_unique<AgentSession>(session_options());
  AgentSession& s = *session_;
  // The customer types Hebrew: the second group of us,il is active.
  ASSERT_EQ(zov_desktop::test::set_keyboard_layout(s.desktop().display(), "-layout us,il -option grp:alt_shift_toggle"), 0);
  s.desktop().lock_group(1);
  const std::string keymap = s.desktop().xkb_keymap();
  ASSERT_FALSE(keymap.empty());
  const desktop::KeyboardLocks locks = s.desktop().keyboard_locks();
  s.bring_into_session();
  s.recorder()->write_line("late 1000");
  const std::size_t from = s.recorder()->lines().size();

  std::vector<Typed> want;
  const auto key = [&](unsigned long keysym, bool down) {
    s.viewer_send("key " + std::to_string(keysym) + (down ? " 1" : " 0"));
  };
  const auto tap = [&](unsigned long keysym, char32_t c, bool control = false) {
    key(keysym, true);
    key(keysym, false);
    want.push_back({c, control});
  };
  // Hebrew as a viewer on a Hebrew keyboard sends it (legacy keysyms), and
  // the whole alphabet as Unicode keysyms: more letters than there are
  // spare keycodes, so only the layout's own keys give the late reader
  // what was typed.
  for (char32_t c : std::u32string(U"\u05e9\u05dc\u05d5\u05dd ")) tap(c == U' ' ? 0x20 : c + 0x710, c);
  for (char32_t c = 0x5d0; c <= 0x5ea; ++c) tap(0x1000000 + c, c);
  // Latin text with Shift held around capitals and symbols, as from a US keyboard.
  for (char32_t c : std::u32string(U"Hi, @you! ")) {
    const bool shifted = std::u32string_view(U"H@!").find(c) != std::u32string_view::npos;
    if (shifted) key(kShiftL, true);
    tap(c, c);
    if (shifted) key(kShiftL, false);
  }
  key(kControlL, true);
  tap('c', U'c', true);
  tap('v', U'v', true);
  key(kControlL, false);
  EXPECT_EQ(typed(s, from, want.size()), want);

  // The viewer's Shift+Alt switches the customer's layout to Latin; Hebrew
  // still comes out Hebrew, and Stop switches back.
  key(kShiftL, true);
  key(kAltL, true);
  key(kAltL, false);
  key(kShiftL, false);
  EXPECT_TRUE(wait_until([&] { return s.desktop().keyboard_locks().group == 0; }, 10s)) << "the group did not switch";
  for (char32_t c : std::u32string(U"\u05e9\u05dc\u05d5\u05dd")) tap(c + 0x710, c);
  EXPECT_EQ(typed(s, from, want.size()), want);

  s.press_stop();
  ASSERT_TRUE(s.wait_relay_text("session.end", "user_stopped", 20s)) << "no session.end after Stop";
  const desktop::Keymap none{};
  EXPECT_TRUE(wait_until([&] { return s.desktop().keys_down() == none; }, 10s)) << "a key is still down";
  EXPECT_TRUE(wait_until([&] { return s.desktop().keyboard_locks() == locks; }, 10s))
      << "locked modifiers " << s.desktop().keyboard_locks().mods << ", group " << s.desktop().keyboard_locks().group;
  // The last spare keycodes are unbound a moment after their keys' release.
  wait_until([&] { return s.desktop().xkb_keymap() == keymap; }, 10s);
  EXPECT_EQ(s.desktop().xkb_keymap(), keymap) << "the keymap was left changed";
}

}  // namespace
}  // namespace zov_desktop::app::test
