#include "input/keysym.h"

#include <gtest/gtest.h>

#include "input/key_state.h"
#include "input/mac_keycode.h"

namespace zov_desktop::input::keysym {
namespace {

using K = Key::Kind;

Mapped key(Key k) { return k; }
Mapped ch(char32_t c) { return c; }
const Mapped nothing = std::monostate{};

TEST(FromKeysym, NamedKeysAndTheirAliases) {
  const std::pair<std::uint32_t, Mapped> cases[] = {
      {0xff08, key(K::BackSpace)},     {0xfe20, key(K::Tab)},         {0xff09, key(K::Tab)},
      {0xff9f, key(K::Delete)},        {0xffff, key(K::Delete)},      {0xff9e, key(K::Insert)},
      {0xff9a, key(K::Page_Up)},       {0xff9b, key(K::Page_Down)},   {0xff96, key(K::Left)},
      {0xff99, key(K::Down)},          {0xffbe, key(Key::f(1))},      {0xffd5, key(Key::f(24))},
      {0xffc8, key(Key::f(11))},       {0xfe03, key(K::Alt_R)},       {0xffea, key(K::Alt_R)},
      {0xffeb, key(K::Meta_L)},        {0xffec, key(K::Meta_R)},      {0xffe7, key(K::Meta_L)},
      {0xff7f, key(K::Num_Lock)},      {0xff14, key(K::Scroll_Lock)}, {0xff67, key(K::Menu)},
      {0xffb0, key(Key::kp_digit(0))}, {0xffb9, key(Key::kp_digit(9))},
      {0xffac, key(K::KP_Decimal)},    {0xffae, key(K::KP_Decimal)},  {0xffaf, key(K::KP_Divide)},
  };
  for (const auto& [sym, want] : cases) EXPECT_EQ(from_keysym(sym), want) << std::hex << sym;
}

TEST(FromKeysym, CharactersAndNothing) {
  const std::pair<std::uint32_t, Mapped> cases[] = {
      {0x20, ch(U' ')},           {0x7e, ch(U'~')},          {0xa0, ch(U'\u00a0')},
      {0xe9, ch(U'\u00e9')},      {0xce0, ch(U'\u05d0')},    {0xcfa, ch(U'\u05ea')},
      {0xcdf, ch(U'\u2017')},     {0x20ac, ch(U'\u20ac')},   {0x10005d0, ch(U'\u05d0')},
      {0x1000100, ch(U'\u0100')}, {0x110ffff, ch(0x10ffff)},
      // Below 0x1000100 those characters come as their plain keysyms.
      {0x1000041, nothing},       {0x10000e9, nothing},
      // Surrogates, controls, DEL, C1, past Unicode.
      {0x100d800, nothing},       {0x100dfff, nothing},      {0x00, nothing},
      {0x1f, nothing},            {0x7f, nothing},           {0x9f, nothing},
      {0x1110000, nothing},
  };
  for (const auto& [sym, want] : cases) EXPECT_EQ(from_keysym(sym), want) << std::hex << sym;
}

// Viewers on other layouts send their script's legacy keysyms.
TEST(FromKeysym, LegacyKeysymSets) {
  const std::pair<std::uint32_t, Mapped> cases[] = {
      // Cyrillic: "привет", capitals, Ukrainian.
      {0x6d0, ch(U'\u043f')}, {0x6d2, ch(U'\u0440')}, {0x6c9, ch(U'\u0438')},
      {0x6d7, ch(U'\u0432')}, {0x6c5, ch(U'\u0435')}, {0x6d4, ch(U'\u0442')},
      {0x6c1, ch(U'\u0430')}, {0x6f1, ch(U'\u042f')}, {0x6b3, ch(U'\u0401')},
      {0x6a6, ch(U'\u0456')},
      // Greek.
      {0x7c1, ch(U'\u0391')}, {0x7e1, ch(U'\u03b1')}, {0x7f3, ch(U'\u03c2')},
      {0x7b1, ch(U'\u03ac')},
      // Latin-2 (Polish, Czech), Latin-9.
      {0x1a1, ch(U'\u0104')}, {0x1b3, ch(U'\u0142')}, {0x1e8, ch(U'\u010d')},
      {0x1ec, ch(U'\u011b')}, {0x1f9, ch(U'\u016f')}, {0x13bd, ch(U'\u0153')},
      // Arabic, Thai, Kana, Hangul, technical, APL.
      {0x5c7, ch(U'\u0627')}, {0xda1, ch(U'\u0e01')}, {0x4a1, ch(U'\u3002')},
      {0xea1, ch(U'\u3131')}, {0x8a4, ch(U'\u2320')}, {0xba3, ch(U'<')},
      // Hebrew and the euro sign as before.
      {0xce0, ch(U'\u05d0')}, {0xce9, ch(U'\u05d9')}, {0xcfa, ch(U'\u05ea')},
      {0xcdf, ch(U'\u2017')}, {0x20ac, ch(U'\u20ac')},
      // Gaps between and after the sets, dead and compose keys, the keypad's
      // space, the void symbol.
      {0x100, nothing},        {0x1a0, nothing},        {0x6a0, nothing},
      {0x7a0, nothing},        {0xcfb, nothing},        {0x20ab, nothing},
      {0x20ad, nothing},       {0xffff00, nothing},     {0xff20, nothing},
      {0xfe50, nothing},       {0xff80, nothing},       {0xffffff, nothing},
  };
  for (const auto& [sym, want] : cases) EXPECT_EQ(from_keysym(sym), want) << std::hex << sym;
}

// Latin-1 and Hebrew stay their fixed offsets; the function, keypad and
// dead keys of 0xfe00 to 0xffff stay characterless.
TEST(FromKeysym, FixedRangesAndFunctionKeys) {
  for (std::uint32_t sym = 0; sym <= 0xff; ++sym) {
    const bool printable = (sym >= 0x20 && sym <= 0x7e) || sym >= 0xa0;
    EXPECT_EQ(keysym_char(sym), printable ? std::optional<char32_t>(sym) : std::nullopt) << std::hex << sym;
  }
  for (std::uint32_t sym = 0xce0; sym <= 0xcfa; ++sym) EXPECT_EQ(keysym_char(sym), char32_t(sym - 0x710)) << std::hex << sym;
  for (std::uint32_t sym = 0xfe00; sym <= 0xffff; ++sym) EXPECT_EQ(keysym_char(sym), std::nullopt) << std::hex << sym;
}

struct Step {
  std::uint32_t keysym;
  bool down;
  Action want;
};

void run(KeyState& state, const std::vector<Step>& steps) {
  for (const auto& s : steps) {
    EXPECT_EQ(state.event(s.keysym, s.down), s.want) << std::hex << s.keysym << " down " << s.down;
  }
}

TEST(KeyState, ShortcutWhileControlHeld) {
  KeyState state;
  run(state, {{0xffe3, true, Action::Named{K::Control_L}},
              {0x63, true, Action::Shortcut{U'c'}},
              {0x63, false, Action::Shortcut{U'c'}},
              {0xffe3, false, Action::Named{K::Control_L}}});
  EXPECT_TRUE(state.remembered.empty());
  EXPECT_FALSE(state.ctrl);
}

TEST(KeyState, ShortcutReleaseAfterModifierWentUp) {
  KeyState state;
  run(state, {{0xffe3, true, Action::Named{K::Control_L}},
              {0x63, true, Action::Shortcut{U'c'}},
              {0xffe3, false, Action::Named{K::Control_L}},
              {0x63, false, Action::Shortcut{U'c'}},
              // Plain typing again afterwards.
              {0x63, true, Action::Text{U'c'}},
              {0x63, false, Action::Ignore{}}});
}

TEST(KeyState, OnlyLeftAltCountsAsOption) {
  for (std::uint32_t alt : {0xffeau, 0xfe03u}) {
    KeyState state;
    run(state, {{alt, true, Action::Named{K::Alt_R}}, {0x40, true, Action::Text{U'@'}}});
    EXPECT_FALSE(state.alt);
  }
  KeyState state;
  run(state, {{0xffe9, true, Action::Named{K::Alt_L}}, {0x40, true, Action::Shortcut{U'@'}}});
}

TEST(KeyState, SuperCountsAsCommandButOnlyForAscii) {
  KeyState state;
  run(state, {{0xffeb, true, Action::Named{K::Meta_L}},
              {0xce9, true, Action::Text{U'\u05d9'}},
              {0xce9, false, Action::Ignore{}},
              {0xa0, true, Action::Text{U'\u00a0'}},
              {0x7e, true, Action::Shortcut{U'~'}}});
  EXPECT_TRUE(state.cmd);
}

TEST(KeyState, UnmappedKeysymsAreIgnored) {
  KeyState state;
  run(state, {{0x100d800, true, Action::Ignore{}}, {0x1000041, true, Action::Ignore{}}, {0x7f, true, Action::Ignore{}}});
}

TEST(KeyState, AutoRepeatedShortcutIsForgottenOnItsOneRelease) {
  KeyState state;
  run(state, {{0xffe3, true, Action::Named{K::Control_L}},
              {0x76, true, Action::Shortcut{U'v'}},
              {0x76, true, Action::Shortcut{U'v'}},
              {0x76, true, Action::Shortcut{U'v'}},
              {0x76, false, Action::Shortcut{U'v'}},
              {0xffe3, false, Action::Named{K::Control_L}},
              // Typed as text now: its release must not become a stray key-up.
              {0x76, true, Action::Text{U'v'}},
              {0x76, false, Action::Ignore{}}});
  EXPECT_TRUE(state.remembered.empty());
}

// Viewers send a release under the keysym of the modifiers held at that
// moment: it still pairs with the shortcut held on the same key, and one
// held key is remembered once however often its press repeats.
TEST(KeyState, ShortcutReleasePairsWithThePressOnTheSameKey) {
  KeyState state;
  run(state, {{0xffe3, true, Action::Named{K::Control_L}},
              {0xffe1, true, Action::Named{K::Shift_L}},
              {0x41, true, Action::Shortcut{U'A'}},
              {0x41, true, Action::Shortcut{U'A'}},
              {0xffe1, false, Action::Named{K::Shift_L}},
              {0x61, true, Action::Shortcut{U'a'}},
              {0x61, false, Action::Shortcut{U'A'}},
              {0xffe3, false, Action::Named{K::Control_L}}});
  EXPECT_TRUE(state.remembered.empty());

  // "?" pressed, "/" released: the same key; another key's release pairs with nothing.
  run(state, {{0xffeb, true, Action::Named{K::Meta_L}},
              {0x3f, true, Action::Shortcut{U'?'}},
              {0x2e, false, Action::Ignore{}}});
  EXPECT_EQ(state.remembered.size(), 1u);
  run(state, {{0x2f, false, Action::Shortcut{U'?'}}});
  EXPECT_TRUE(state.remembered.empty());
}

TEST(MacKeycode, NamedKeys) {
  EXPECT_EQ(mac_keycode(K::BackSpace), 0x33);
  EXPECT_EQ(mac_keycode(K::Insert), 0x72);
  EXPECT_EQ(mac_keycode(K::Num_Lock), 0x47);
  EXPECT_EQ(mac_keycode(Key::f(1)), 0x7a);
  EXPECT_EQ(mac_keycode(Key::f(13)), 0x69);
  EXPECT_EQ(mac_keycode(Key::f(20)), 0x5a);
  EXPECT_EQ(mac_keycode(Key::kp_digit(7)), 0x59);
  EXPECT_EQ(mac_keycode(Key::kp_digit(8)), 0x5b);
  EXPECT_EQ(mac_keycode(Key::kp_digit(9)), 0x5c);
  EXPECT_EQ(mac_keycode(K::Meta_R), 0x36);
  for (Key none : {Key(K::Scroll_Lock), Key(K::Print), Key(K::Pause), Key(K::Menu), Key::f(21), Key::f(24)}) {
    EXPECT_EQ(mac_keycode(none), std::nullopt);
  }
}

TEST(MacKeycode, Characters) {
  EXPECT_EQ(mac_keycode_for_char(U'A'), (MacKey{0, false}));
  EXPECT_EQ(mac_keycode_for_char(U'a'), (MacKey{0, false}));
  EXPECT_EQ(mac_keycode_for_char(U'?'), (MacKey{44, true}));
  EXPECT_EQ(mac_keycode_for_char(U'/'), (MacKey{44, false}));
  EXPECT_EQ(mac_keycode_for_char(U'"'), (MacKey{39, true}));
  EXPECT_EQ(mac_keycode_for_char(U')'), (MacKey{29, true}));
  EXPECT_EQ(mac_keycode_for_char(U'5'), (MacKey{23, false}));
  EXPECT_EQ(mac_keycode_for_char(U' '), (MacKey{49, false}));
  EXPECT_EQ(mac_keycode_for_char(U'\u00e9'), std::nullopt);
  EXPECT_EQ(mac_keycode_for_char(0x7f), std::nullopt);
  EXPECT_EQ(mac_keycode_for_char(U'\t'), std::nullopt);

  // 69 characters in all: 48 on their own key, 21 shifted symbols.
  int own = 0, shifted = 0;
  for (char32_t c = 0; c < 0x80; ++c) {
    if (c >= U'A' && c <= U'Z') continue;
    if (auto k = mac_keycode_for_char(c)) (k->needs_shift ? shifted : own)++;
  }
  EXPECT_EQ(own, 48);
  EXPECT_EQ(shifted, 21);
}

}  // namespace
}  // namespace zov_desktop::input::keysym
