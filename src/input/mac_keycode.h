#pragma once
// macOS virtual key codes (the US ANSI keyboard) for named keys and for the
// ASCII characters of shortcuts.

#include <cstdint>
#include <optional>

#include "input/keysym.h"

namespace zov_desktop::input::keysym {

// Virtual key codes used by name elsewhere.
inline constexpr std::uint16_t kVK_Shift = 0x38;

// The key code of a named key; none for Scroll_Lock, Print, Pause, Menu and
// F21 to F24.
std::optional<std::uint16_t> mac_keycode(Key key);

struct MacKey {
  std::uint16_t code = 0;
  bool needs_shift = false;
  bool operator==(const MacKey&) const = default;
};

// The key that types an ASCII character on the US layout: letters (upper case
// folded to lower, a held Shift carries the case), digits, space and the
// symbols, the 21 shifted ones with needs_shift. None for anything else.
std::optional<MacKey> mac_keycode_for_char(char32_t character);

}  // namespace zov_desktop::input::keysym
