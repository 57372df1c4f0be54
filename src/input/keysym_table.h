#pragma once
// The characters of the legacy X11 keysyms outside Latin-1 (Latin-2 to 4,
// Kana, Arabic, Cyrillic, Greek, technical and publishing symbols, APL,
// Hebrew, Thai, Hangul, Latin-9, the euro sign), generated from the X11
// keysym definitions.

#include <cstdint>
#include <span>

namespace zov_desktop::input::keysym {

struct LegacyChar {
  std::uint16_t keysym;
  std::uint16_t character;
};

// Sorted by keysym.
extern const std::span<const LegacyChar> legacy_chars;

}  // namespace zov_desktop::input::keysym
