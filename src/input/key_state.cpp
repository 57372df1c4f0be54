#include "input/key_state.h"

#include <algorithm>

namespace zov_desktop::input::keysym {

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
  if (down) {
    if (*ch >= 0x20 && *ch <= 0x7e && (ctrl || alt || cmd)) {
      remembered.push_back(keysym);
      return Action::Shortcut{*ch};
    }
    return Action::Text{*ch};
  }
  // An auto-repeating shortcut key is remembered once per press but released
  // once: forget every occurrence, or stale entries would pile up and turn a
  // later plain release into a stray key-up.
  const auto gone = std::erase(remembered, keysym);
  if (gone > 0) return Action::Shortcut{*ch};
  return Action::Ignore{};
}

}  // namespace zov_desktop::input::keysym
