#include "platform/input/x11/key_codes.h"

#include <array>

namespace zov_desktop::platform::input::x11 {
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

struct Row {
  std::uint16_t code;
  std::uint32_t keysym;
};

constexpr Row rows[] = {
    // Letters, digits, space and the unshifted symbols.
    {0, 'a'}, {11, 'b'}, {8, 'c'}, {2, 'd'}, {14, 'e'}, {3, 'f'}, {5, 'g'}, {4, 'h'}, {34, 'i'},
    {38, 'j'}, {40, 'k'}, {37, 'l'}, {46, 'm'}, {45, 'n'}, {31, 'o'}, {35, 'p'}, {12, 'q'}, {15, 'r'},
    {1, 's'}, {17, 't'}, {32, 'u'}, {9, 'v'}, {13, 'w'}, {7, 'x'}, {16, 'y'}, {6, 'z'},
    {29, '0'}, {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'}, {28, '8'},
    {25, '9'}, {49, ' '}, {39, '\''}, {43, ','}, {27, '-'}, {47, '.'}, {44, '/'}, {41, ';'}, {24, '='},
    {33, '['}, {42, '\\'}, {30, ']'}, {50, '`'},
    // Named keys.
    {0x33, 0xff08},  // BackSpace
    {0x30, 0xff09},  // Tab
    {0x24, 0xff0d},  // Return
    {0x35, 0xff1b},  // Escape
    {0x75, 0xffff},  // Delete
    {0x72, 0xff63},  // Insert
    {0x73, 0xff50},  // Home
    {0x77, 0xff57},  // End
    {0x74, 0xff55},  // Page_Up
    {0x79, 0xff56},  // Page_Down
    {0x7b, 0xff51},  // Left
    {0x7e, 0xff52},  // Up
    {0x7c, 0xff53},  // Right
    {0x7d, 0xff54},  // Down
    {0x38, 0xffe1},  // Shift_L
    {0x3c, 0xffe2},  // Shift_R
    {0x3b, 0xffe3},  // Control_L
    {0x3e, 0xffe4},  // Control_R
    {0x3a, 0xffe9},  // Alt_L
    {0x3d, 0xffea},  // Alt_R
    {0x37, 0xffeb},  // Super_L
    {0x36, 0xffec},  // Super_R
    {0x39, 0xffe5},  // Caps_Lock
    {0x47, 0xff7f},  // Num_Lock
    {0x4c, 0xff8d},  // KP_Enter
    {0x41, 0xffae},  // KP_Decimal
    {0x45, 0xffab},  // KP_Add
    {0x4e, 0xffad},  // KP_Subtract
    {0x43, 0xffaa},  // KP_Multiply
    {0x4b, 0xffaf},  // KP_Divide
};

}  // namespace

std::optional<std::uint32_t> keysym_for_key_code(std::uint16_t code) {
  for (std::size_t i = 0; i < function_keys.size(); ++i) {
    if (function_keys[i] == code) return 0xffbe + static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = 0; i < keypad_digits.size(); ++i) {
    if (keypad_digits[i] == code) return 0xffb0 + static_cast<std::uint32_t>(i);
  }
  for (const Row& row : rows) {
    if (row.code == code) return row.keysym;
  }
  return std::nullopt;
}

std::uint32_t keysym_for_char(char32_t c) {
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<std::uint32_t>(c);
  return 0x1000000 + static_cast<std::uint32_t>(c);
}

}  // namespace zov_desktop::platform::input::x11
