#include "platform/input/x11/spare_keys.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

namespace zov_desktop::platform::input::x11 {

SpareKeys::SpareKeys(Display* display) : display_(display) {
  int min = 0, max = 0;
  XDisplayKeycodes(display_, &min, &max);
  if (max < min) return;
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
  if (map == nullptr) return;
  per_keycode_ = per > 0 ? per : 1;
  // From the top down: the high keycodes are the least likely to have a key.
  for (int code = max; code >= min; --code) {
    bool empty = true;
    for (int level = 0; level < per; ++level) {
      if (map[(code - min) * per + level] != NoSymbol) empty = false;
    }
    if (empty) spares_.push_back({static_cast<KeyCode>(code), NoSymbol});
  }
  XFree(map);
}

SpareKeys::~SpareKeys() {
  bool changed = false;
  for (const Spare& spare : spares_) {
    if (spare.bound != NoSymbol && still_ours(spare)) {
      set(spare.code, NoSymbol);
      changed = true;
    }
  }
  if (changed) XSync(display_, False);
}

void SpareKeys::set(KeyCode code, KeySym keysym) {
  std::vector<KeySym> syms(static_cast<std::size_t>(per_keycode_), keysym);
  XChangeKeyboardMapping(display_, code, per_keycode_, syms.data(), 1);
}

bool SpareKeys::still_ours(const Spare& spare) {
  // Someone else may have taken the keycode since; then leave it alone.
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display_, spare.code, 1, &per);
  if (map == nullptr) return spare.bound == NoSymbol;
  bool ours = true;
  for (int level = 0; level < per; ++level) {
    if (map[level] != NoSymbol && map[level] != spare.bound) ours = false;
  }
  XFree(map);
  return ours;
}

KeyCode SpareKeys::bind(KeySym keysym) {
  for (const Spare& spare : spares_) {
    if (spare.bound == keysym && still_ours(spare)) return spare.code;
  }
  while (!spares_.empty()) {
    if (next_ >= spares_.size()) next_ = 0;
    Spare& spare = spares_[next_];
    if (!still_ours(spare)) {
      spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(next_));
      continue;
    }
    ++next_;
    set(spare.code, keysym);
    spare.bound = keysym;
    XSync(display_, False);
    return spare.code;
  }
  return 0;
}

bool SpareKeys::type(std::uint32_t keysym) {
  KeyCode code = bind(keysym);
  if (code == 0) {
    // No spare keycode: a key that types the keysym on its first level will do.
    code = XKeysymToKeycode(display_, keysym);
    if (code == 0 || XkbKeycodeToKeysym(display_, code, 0, 0) != keysym) return false;
  }
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
  return true;
}

}  // namespace zov_desktop::platform::input::x11
