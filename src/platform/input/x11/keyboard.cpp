#include "platform/input/x11/keyboard.h"

#include <algorithm>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zov_desktop::platform::input::x11 {

Keyboard::Keyboard(Display* display) : display_(display), keymap_(display), spares_(display) {
  keymap_.set_skip([this](KeyCode code) { return spares_.is_spare(code); });
  lock_mask_ = LockMask | keymap_.num_lock_mask();
  locks_at_start_ = keymap_.state().locked_mods & lock_mask_;
}

Keyboard::~Keyboard() {
  if (lost_) return;
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (!it->suspended) key(it->code, false);
    if (it->spare) spares_.release(it->code);
  }
  held_.clear();
  // The viewer's lock keys were the viewer's; the desktop gets its own back.
  if ((keymap_.state().locked_mods & lock_mask_) != locks_at_start_) keymap_.lock_mods(lock_mask_, locks_at_start_);
  XFlush(display_);
}

void Keyboard::forget() {
  lost_ = true;
  held_.clear();
  spares_.forget();
}

void Keyboard::key(KeyCode code, bool down) { XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime); }

bool Keyboard::held_code(KeyCode code) const {
  return std::any_of(held_.begin(), held_.end(), [code](const Held& h) { return h.code == code && !h.suspended; });
}

void Keyboard::resume() {
  for (Held& h : held_) {
    if (h.suspended) {
      key(h.code, true);
      h.suspended = false;
    }
  }
}

void Keyboard::press(std::uint16_t id, KeySym keysym) {
  resume();
  for (const Held& h : held_) {
    if (h.id == id) return key(h.code, true);  // auto-repeat of a held key
  }
  keymap_.note_changes();
  if (const auto place = keymap_.find(keysym, keymap_.state().group, false)) {
    key(place->code, true);
    held_.push_back({id, place->code, false, false});
    return;
  }
  const KeyCode code = spares_.acquire(keysym);
  if (code == 0) return;  // no spare keycode free: dropped
  key(code, true);
  held_.push_back({id, code, true, false});
}

void Keyboard::release(std::uint16_t id) {
  const auto it = std::find_if(held_.begin(), held_.end(), [id](const Held& h) { return h.id == id; });
  if (it == held_.end()) return;  // not pressed through us: nothing of ours to let go
  if (!it->suspended) key(it->code, false);
  if (it->spare) spares_.release(it->code);
  held_.erase(it);
}

void Keyboard::type(KeySym keysym) {
  keymap_.note_changes();
  const Keymap::State state = keymap_.state();
  auto place = keymap_.find(keysym, state.group, true);
  // A key that the viewer holds would only repeat.
  if (place && held_code(place->code)) place.reset();
  bool spare = false;
  if (!place) {
    const KeyCode code = spares_.acquire(keysym);
    if (code == 0) return;
    place = Keymap::Place{code, false};
    spare = true;
  }

  // Let go of the held modifiers that the character's level does not use.
  bool shift_held = false;
  for (Held& h : held_) {
    if (h.suspended) continue;
    const unsigned mods = keymap_.modifiers(h.code);
    if (mods == 0 || keymap_.is_lock_key(h.code)) continue;
    if (place->shift && mods == ShiftMask) {
      shift_held = true;
      continue;
    }
    key(h.code, false);
    h.suspended = true;
  }
  std::optional<KeyCode> shift;
  if (place->shift && !shift_held) {
    for (KeySym name : {XK_Shift_L, XK_Shift_R}) {
      if (shift) break;
      if (const auto s = keymap_.find(name, state.group, false)) shift = s->code;
    }
    if (shift) key(*shift, true);
  }
  if (state.locked_mods != 0) keymap_.lock_mods(state.locked_mods, 0);

  key(place->code, true);
  key(place->code, false);

  if (state.locked_mods != 0) keymap_.lock_mods(state.locked_mods, state.locked_mods);
  if (shift) key(*shift, false);
  if (spare) spares_.release(place->code);
}

}  // namespace zov_desktop::platform::input::x11
