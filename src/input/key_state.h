#pragma once
// The viewer's modifier state as far as shortcuts need it, and the keys whose
// press went out as a shortcut.

#include <cstdint>
#include <vector>

#include "input/keysym.h"

namespace zov_desktop::input::keysym {

struct KeyState {
  // Keysyms whose press became a Shortcut and whose release has not come yet,
  // so the release goes out as a key release even after the modifier is up.
  std::vector<std::uint32_t> remembered;
  bool ctrl = false;  // Control_L or Control_R held
  bool alt = false;   // Alt_L held (Alt_R and ISO_Level3_Shift are not Option here)
  bool cmd = false;   // Meta_L, Meta_R, Super_L or Super_R held

  // Turns one KeyEvent into an action and updates the state.
  Action event(std::uint32_t keysym, bool down);
};

}  // namespace zov_desktop::input::keysym
