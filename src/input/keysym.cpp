#include "input/keysym.h"

#include <algorithm>

#include "input/keysym_table.h"

namespace zov_desktop::input::keysym {
namespace {

using K = Key::Kind;

std::optional<Key> named_key(std::uint32_t keysym) {
  if (keysym >= 0xffbe && keysym <= 0xffd5) return Key::f(static_cast<std::uint8_t>(keysym - 0xffbe + 1));
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return Key::kp_digit(static_cast<std::uint8_t>(keysym - 0xffb0));
  switch (keysym) {
    case 0xff08: return K::BackSpace;
    case 0xff09:
    case 0xfe20: return K::Tab;
    case 0xff0d: return K::Return;
    case 0xff1b: return K::Escape;
    case 0xffff:
    case 0xff9f: return K::Delete;
    case 0xff63:
    case 0xff9e: return K::Insert;
    case 0xff50:
    case 0xff95: return K::Home;
    case 0xff57:
    case 0xff9c: return K::End;
    case 0xff55:
    case 0xff9a: return K::Page_Up;
    case 0xff56:
    case 0xff9b: return K::Page_Down;
    case 0xff51:
    case 0xff96: return K::Left;
    case 0xff52:
    case 0xff97: return K::Up;
    case 0xff53:
    case 0xff98: return K::Right;
    case 0xff54:
    case 0xff99: return K::Down;
    case 0xffe1: return K::Shift_L;
    case 0xffe2: return K::Shift_R;
    case 0xffe3: return K::Control_L;
    case 0xffe4: return K::Control_R;
    case 0xffe9: return K::Alt_L;
    case 0xffea:
    case 0xfe03: return K::Alt_R;
    case 0xffe7:
    case 0xffeb: return K::Meta_L;
    case 0xffe8:
    case 0xffec: return K::Meta_R;
    case 0xffe5: return K::Caps_Lock;
    case 0xff7f: return K::Num_Lock;
    case 0xff14: return K::Scroll_Lock;
    case 0xff61: return K::Print;
    case 0xff13: return K::Pause;
    case 0xff67: return K::Menu;
    case 0xff8d: return K::KP_Enter;
    case 0xffae:
    case 0xffac: return K::KP_Decimal;
    case 0xffab: return K::KP_Add;
    case 0xffad: return K::KP_Subtract;
    case 0xffaa: return K::KP_Multiply;
    case 0xffaf: return K::KP_Divide;
    default: return std::nullopt;
  }
}

}  // namespace

Mapped from_keysym(std::uint32_t keysym) {
  if (auto key = named_key(keysym)) return *key;
  if (auto ch = keysym_char(keysym)) return *ch;
  return std::monostate{};
}

std::optional<char32_t> keysym_char(std::uint32_t keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return static_cast<char32_t>(keysym);
  if (keysym >= 0x1000100 && keysym <= 0x110ffff) {
    const std::uint32_t cp = keysym - 0x1000000;
    if (cp >= 0xd800 && cp <= 0xdfff) return std::nullopt;
    return static_cast<char32_t>(cp);
  }
  // The other legacy sets (Latin-2 to 4, Cyrillic, Greek, Hebrew, ...).
  const auto it = std::lower_bound(legacy_chars.begin(), legacy_chars.end(), keysym,
                                   [](const LegacyChar& row, std::uint32_t k) { return row.keysym < k; });
  if (it != legacy_chars.end() && it->keysym == keysym) return static_cast<char32_t>(it->character);
  return std::nullopt;
}

}  // namespace zov_desktop::input::keysym
