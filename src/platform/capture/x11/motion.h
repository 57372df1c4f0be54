#pragma once
// Being told that the pointer moved, instead of asking where it is on every
// frame: XInput 2 raw motion (every device's motion wherever the pointer
// is, XTest's included, grabs or not) and core motion over the bare root
// window (warps there, which raise no raw motion).

#include <X11/Xlib.h>

namespace zov_desktop::platform::capture::x11 {

class Connection;

// Selects both on the root window. The XInput opcode events are told by,
// or 0 when the server has no XInput 2.1 (raw motion regardless of grabs)
// or refused the selection: the pointer must then be asked for.
int select_motion(Connection& connection);

// Whether `event` says the pointer moved.
bool is_motion(const XEvent& event, int xi_opcode);

}  // namespace zov_desktop::platform::capture::x11
