#include "input/input.h"

#include <algorithm>

namespace zov_desktop::input {

namespace {

// Whether two key actions press the same key: one named key (Tab and
// ISO_Left_Tab alike), or shortcut characters on one key code.
bool same_key(const keysym::Action& a, const keysym::Action& b) {
  if (const auto* na = a.get_if<keysym::Action::Named>()) {
    const auto* nb = b.get_if<keysym::Action::Named>();
    return nb != nullptr && na->key == nb->key;
  }
  if (const auto* sa = a.get_if<keysym::Action::Shortcut>()) {
    const auto* sb = b.get_if<keysym::Action::Shortcut>();
    return sb != nullptr && keysym::same_shortcut_key(sa->character, sb->character);
  }
  return false;
}

}  // namespace

Input::Input(std::unique_ptr<Injector> inj) : injector(std::move(inj)) {}

void Input::key(std::uint32_t keysym, bool down) {
  const keysym::Action action = keys.event(keysym, down);
  if (action.get_if<keysym::Action::Ignore>() != nullptr) return;
  if (action.get_if<keysym::Action::Text>() == nullptr) {
    const auto same = [&action](const auto& entry) { return same_key(entry.second, action); };
    if (down) {
      // A repeated press while held adds nothing: one entry per held key.
      if (std::none_of(pressed.begin(), pressed.end(), same)) pressed.emplace_back(keysym, action);
    } else {
      std::erase_if(pressed, same);
    }
  }
  if (injector) injector->key(action, down);
}

void Input::release_all() {
  auto held = std::move(pressed);
  pressed.clear();
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (injector) injector->key(it->second, false);
  }
  keys = keysym::KeyState{};
}

}  // namespace zov_desktop::input
