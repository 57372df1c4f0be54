#include "input/input.h"

#include <algorithm>

namespace zov_desktop::input {

Input::Input(std::unique_ptr<Injector> inj) : injector(std::move(inj)) {}

void Input::key(std::uint32_t keysym, bool down) {
  const keysym::Action action = keys.event(keysym, down);
  if (action.get_if<keysym::Action::Ignore>() != nullptr) return;
  if (action.get_if<keysym::Action::Text>() == nullptr) {
    if (down) {
      pressed.emplace_back(keysym, action);
    } else {
      std::erase_if(pressed, [keysym](const auto& entry) { return entry.first == keysym; });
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
