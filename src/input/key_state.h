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
  // One per held key.
  std::vector<std::uint32_t> remembered;
  bool ctrl = false;  // Control_L or Control_R held
  bool alt = false;   // Alt_L held (Alt_R and ISO_Level3_Shift are not Option here)
  bool cmd = false;   // Meta_L, Meta_R, Super_L or Super_R held

  // Turns one KeyEvent into an action and updates the state.
  Action event(std::uint32_t keysym, bool down);
};

// Whether two shortcut characters are typed on one key (the same key code of
// the US layout: "a" and "A", "/" and "?"). Viewers send a release under the
// keysym of the modifiers held at that moment, which need not be the press's.
bool same_shortcut_key(char32_t a, char32_t b);

}  // namespace zov_desktop::input::keysym
