#include "platform/input/x11/key_binding.h"

namespace zov_desktop::platform::input::x11 {

std::optional<KeySym> sole_keysym(const KeySym* levels, int count) {
  KeySym sole = NoSymbol;
  for (int level = 0; level < count; ++level) {
    if (levels[level] == NoSymbol) continue;
    if (sole != NoSymbol && levels[level] != sole) return std::nullopt;
    sole = levels[level];
  }
  return sole;
}

std::optional<KeySym> sole_keysym(Display* display, KeyCode code) {
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display, code, 1, &per);
  if (map == nullptr) return NoSymbol;
  const auto sole = sole_keysym(map, per);
  XFree(map);
  return sole;
}

}  // namespace zov_desktop::platform::input::x11
