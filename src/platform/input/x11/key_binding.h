#pragma once
// What one keycode is bound to, read from the server's core keymap.

#include <optional>

#include <X11/Xlib.h>

namespace zov_desktop::platform::input::x11 {

// The one keysym that `code` holds on every level it binds: NoSymbol when
// it binds none, nothing when its levels hold different keysyms.
std::optional<KeySym> sole_keysym(Display* display, KeyCode code);

// The same for one row of a keymap read with XGetKeyboardMapping.
std::optional<KeySym> sole_keysym(const KeySym* levels, int count);

}  // namespace zov_desktop::platform::input::x11
