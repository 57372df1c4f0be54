#include "input/key_state.h"

#include <algorithm>

#include "input/mac_keycode.h"

namespace zov_desktop::input::keysym {

bool same_shortcut_key(char32_t a, char32_t b) {
  if (a == b) return true;
  const auto ka = mac_keycode_for_char(a);
  const auto kb = mac_keycode_for_char(b);
  return ka && kb && ka->code == kb->code;
}

Action KeyState::event(std::uint32_t keysym, bool down) {
  const Mapped mapped = from_keysym(keysym);
  if (const Key* key = std::get_if<Key>(&mapped)) {
    switch (key->kind) {
      case Key::Kind::Control_L:
      case Key::Kind::Control_R: ctrl = down; break;
      case Key::Kind::Meta_L:
      case Key::Kind::Meta_R: cmd = down; break;
      case Key::Kind::Alt_L: alt = down; break;
      default: break;
    }
    return Action::Named{*key};
  }
  const char32_t* ch = std::get_if<char32_t>(&mapped);
  if (ch == nullptr) return Action::Ignore{};

  // The remembered press of the same key: the same keysym first, else one
  // typed on the same key code.
  const auto held = [&]() {
    auto it = std::find(remembered.begin(), remembered.end(), keysym);
    if (it != remembered.end()) return it;
    return std::find_if(remembered.begin(), remembered.end(), [&](std::uint32_t r) {
      const auto c = keysym_char(r);
      return c && same_shortcut_key(*c, *ch);
    });
  };
  if (down) {
    if (*ch >= 0x20 && *ch <= 0x7e && (ctrl || alt || cmd)) {
      // An auto-repeated press of a held key is remembered once, as it is
      // released once.
      if (held() == remembered.end()) remembered.push_back(keysym);
      return Action::Shortcut{*ch};
    }
    return Action::Text{*ch};
  }
  const auto it = held();
  if (it == remembered.end()) return Action::Ignore{};
  // The release mirrors the press that it ends.
  const char32_t pressed = keysym_char(*it).value_or(*ch);
  *it = remembered.back();
  remembered.pop_back();
  return Action::Shortcut{pressed};
}

}  // namespace zov_desktop::input::keysym
