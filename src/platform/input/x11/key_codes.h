#pragma once
// macOS virtual key codes (US ANSI keyboard) back to X11 keysyms, and the
// keysym that types a character.

#include <cstdint>
#include <optional>

namespace zov_desktop::platform::input::x11 {

// The keysym of the key that a virtual key code names: the unshifted symbol
// of a character key, or the named key (Command is Super, Help is Insert,
// the keypad's Clear is Num_Lock). None for codes the agent never sends.
std::optional<std::uint32_t> keysym_for_key_code(std::uint16_t code);

// The keysym that types `character`: its Latin-1 keysym, else its Unicode keysym.
std::uint32_t keysym_for_char(char32_t character);

}  // namespace zov_desktop::platform::input::x11
