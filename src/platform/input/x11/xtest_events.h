#pragma once
// Synthetic input on an X server through the XTest extension. Key codes are
// turned back into keysyms and pressed through the keyboard (Keyboard): the
// key that names the keysym, else a spare keycode; text goes through the key
// that types it, else a spare keycode, without the held modifiers; desktop
// points are root window pixels; mouse buttons 0, 1, 2 are X buttons 1, 3,
// 2; each wheel notch (3 lines) is one click of button 4, 5, 6 or 7.
// Modifiers come from the modifier key events themselves, as X keeps them:
// the flag word is not applied. One connection of its own, used from one
// thread at a time; when the object goes, what it holds is released, its
// keymap changes are undone and the lock keys and the group are as they
// were when it was opened.

#include <memory>
#include <string>

#include "platform/input/event_services.h"

namespace zov_desktop::platform::input::x11 {

// Opens a connection to `display_name` (null: $DISPLAY). Always returns an
// object; when there is no display or no XTest, it makes no event sources.
std::shared_ptr<EventServices> open_events(const char* display_name = nullptr);

}  // namespace zov_desktop::platform::input::x11
