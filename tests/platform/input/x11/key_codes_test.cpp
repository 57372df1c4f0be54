#include "platform/input/x11/key_codes.h"

#include <gtest/gtest.h>

#include "input/keysym.h"
#include "input/mac_keycode.h"

namespace zov_desktop::platform::input::x11 {
namespace {

namespace ks = zov_desktop::input::keysym;
using K = ks::Key::Kind;

TEST(KeyCodes, NamedKeysComeBackAsTheirOwnKey) {
  std::vector<ks::Key> keys;
  for (int k = 0; k <= static_cast<int>(K::KP_Divide); ++k) {
    const auto kind = static_cast<K>(k);
    if (kind == K::F) {
      for (std::uint8_t n = 1; n <= 24; ++n) keys.push_back(ks::Key::f(n));
    } else if (kind == K::KP_Digit) {
      for (std::uint8_t d = 0; d <= 9; ++d) keys.push_back(ks::Key::kp_digit(d));
    } else {
      keys.push_back(kind);
    }
  }
  int mapped = 0;
  for (const ks::Key key : keys) {
    const auto code = ks::mac_keycode(key);
    if (!code) continue;
    ++mapped;
    const auto keysym = keysym_for_key_code(*code);
    ASSERT_TRUE(keysym) << "code " << *code;
    EXPECT_EQ(ks::from_keysym(*keysym), ks::Mapped(key)) << "code " << *code;
  }
  EXPECT_EQ(mapped, 34 - 4 + 20 + 10);  // plain kinds but four, F1 to F20, the ten keypad digits
}

TEST(KeyCodes, CharacterKeysGiveTheirUnshiftedSymbol) {
  // The shifted symbols resolve to their base key; X applies the Shift that
  // the injector sends along.
  const std::pair<char32_t, std::uint32_t> shifted[] = {
      {U'?', '/'}, {U'!', '1'}, {U'"', '\''}, {U'_', '-'}, {U'~', '`'}, {U'|', '\\'}, {U'}', ']'}, {U'+', '='},
  };
  for (char32_t c = 0x20; c < 0x7f; ++c) {
    const auto key = ks::mac_keycode_for_char(c);
    if (!key) continue;
    const auto keysym = keysym_for_key_code(key->code);
    ASSERT_TRUE(keysym) << std::hex << static_cast<std::uint32_t>(c);
    if (!key->needs_shift) {
      const char32_t lower = (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
      EXPECT_EQ(*keysym, static_cast<std::uint32_t>(lower));
    }
  }
  for (const auto& [c, base] : shifted) EXPECT_EQ(keysym_for_key_code(ks::mac_keycode_for_char(c)->code), base);
  EXPECT_EQ(keysym_for_key_code(0xff), std::nullopt);
}

TEST(KeyCodes, CharacterKeysyms) {
  EXPECT_EQ(keysym_for_char(U'a'), 0x61u);
  EXPECT_EQ(keysym_for_char(U'\u00e9'), 0xe9u);
  EXPECT_EQ(keysym_for_char(U'\u05d0'), 0x10005d0u);
  EXPECT_EQ(keysym_for_char(U'\u20ac'), 0x10020acu);
  EXPECT_EQ(keysym_for_char(U'\U0001F600'), 0x101f600u);
}

}  // namespace
}  // namespace zov_desktop::platform::input::x11
