#include "input/mac_keycode.h"

#include <array>

namespace zov_desktop::input::keysym {
namespace {

// kVK_F1 to kVK_F20.
constexpr std::array<std::uint16_t, 20> function_keys = {
    0x7a, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6d,
    0x67, 0x6f, 0x69, 0x6b, 0x71, 0x6a, 0x40, 0x4f, 0x50, 0x5a,
};

// kVK_ANSI_Keypad0 to kVK_ANSI_Keypad9.
constexpr std::array<std::uint16_t, 10> keypad_digits = {
    0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5b, 0x5c,
};

// kVK_ANSI_A to kVK_ANSI_Z, indexed by letter.
constexpr std::array<std::uint16_t, 26> letters = {
    0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,  // a to m
    45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6,   // n to z
};

// kVK_ANSI_0 to kVK_ANSI_9, indexed by digit.
constexpr std::array<std::uint16_t, 10> digits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};

}  // namespace

std::optional<std::uint16_t> mac_keycode(Key key) {
  using K = Key::Kind;
  switch (key.kind) {
    case K::BackSpace: return 0x33;
    case K::Tab: return 0x30;
    case K::Return: return 0x24;
    case K::Escape: return 0x35;
    case K::Delete: return 0x75;
    case K::Insert: return 0x72;
    case K::Home: return 0x73;
    case K::End: return 0x77;
    case K::Page_Up: return 0x74;
    case K::Page_Down: return 0x79;
    case K::Left: return 0x7b;
    case K::Up: return 0x7e;
    case K::Right: return 0x7c;
    case K::Down: return 0x7d;
    case K::F:
      if (key.number >= 1 && key.number <= 20) return function_keys[key.number - 1];
      return std::nullopt;
    case K::Shift_L: return kVK_Shift;
    case K::Shift_R: return 0x3c;
    case K::Control_L: return 0x3b;
    case K::Control_R: return 0x3e;
    case K::Alt_L: return 0x3a;
    case K::Alt_R: return 0x3d;
    case K::Meta_L: return 0x37;
    case K::Meta_R: return 0x36;
    case K::Caps_Lock: return 0x39;
    case K::Num_Lock: return 0x47;
    case K::Scroll_Lock:
    case K::Print:
    case K::Pause:
    case K::Menu: return std::nullopt;
    case K::KP_Enter: return 0x4c;
    case K::KP_Digit:
      if (key.number <= 9) return keypad_digits[key.number];
      return std::nullopt;
    case K::KP_Decimal: return 0x41;
    case K::KP_Add: return 0x45;
    case K::KP_Subtract: return 0x4e;
    case K::KP_Multiply: return 0x43;
    case K::KP_Divide: return 0x4b;
  }
  return std::nullopt;
}

std::optional<MacKey> mac_keycode_for_char(char32_t c) {
  if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  if (c >= U'a' && c <= U'z') return MacKey{letters[c - U'a'], false};
  if (c >= U'0' && c <= U'9') return MacKey{digits[c - U'0'], false};
  switch (c) {
    case U' ': return MacKey{49, false};
    case U'\'': return MacKey{39, false};
    case U',': return MacKey{43, false};
    case U'-': return MacKey{27, false};
    case U'.': return MacKey{47, false};
    case U'/': return MacKey{44, false};
    case U';': return MacKey{41, false};
    case U'=': return MacKey{24, false};
    case U'[': return MacKey{33, false};
    case U'\\': return MacKey{42, false};
    case U']': return MacKey{30, false};
    case U'`': return MacKey{50, false};
    case U'!': return MacKey{digits[1], true};
    case U'"': return MacKey{39, true};
    case U'#': return MacKey{digits[3], true};
    case U'$': return MacKey{digits[4], true};
    case U'%': return MacKey{digits[5], true};
    case U'&': return MacKey{digits[7], true};
    case U'(': return MacKey{digits[9], true};
    case U')': return MacKey{digits[0], true};
    case U'*': return MacKey{digits[8], true};
    case U'+': return MacKey{24, true};
    case U':': return MacKey{41, true};
    case U'<': return MacKey{43, true};
    case U'>': return MacKey{47, true};
    case U'?': return MacKey{44, true};
    case U'@': return MacKey{digits[2], true};
    case U'^': return MacKey{digits[6], true};
    case U'_': return MacKey{27, true};
    case U'{': return MacKey{33, true};
    case U'|': return MacKey{42, true};
    case U'}': return MacKey{30, true};
    case U'~': return MacKey{50, true};
    default: return std::nullopt;
  }
}

}  // namespace zov_desktop::input::keysym
