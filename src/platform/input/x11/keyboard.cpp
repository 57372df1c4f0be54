#include "platform/input/x11/keyboard.h"

#include <algorithm>
#include <span>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/input/x11/key_codes.h"

namespace zov_desktop::platform::input::x11 {
namespace {

// The keys that may stand for a modifier, the modifier's own name first. A
// viewer's right Alt is AltGr on the layouts that have no Alt_R.
std::span<const KeySym> modifier_keys(KeySym keysym) {
  static constexpr KeySym shift_l[] = {XK_Shift_L, XK_Shift_R};
  static constexpr KeySym shift_r[] = {XK_Shift_R, XK_Shift_L};
  static constexpr KeySym control_l[] = {XK_Control_L, XK_Control_R};
  static constexpr KeySym control_r[] = {XK_Control_R, XK_Control_L};
  static constexpr KeySym alt_l[] = {XK_Alt_L, XK_Alt_R, XK_Meta_L};
  static constexpr KeySym alt_r[] = {XK_Alt_R, XK_ISO_Level3_Shift, XK_Alt_L};
  static constexpr KeySym super_l[] = {XK_Super_L, XK_Super_R};
  static constexpr KeySym super_r[] = {XK_Super_R, XK_Super_L};
  static constexpr KeySym caps_lock[] = {XK_Caps_Lock};
  static constexpr KeySym num_lock[] = {XK_Num_Lock};
  switch (keysym) {
    case XK_Shift_L: return shift_l;
    case XK_Shift_R: return shift_r;
    case XK_Control_L: return control_l;
    case XK_Control_R: return control_r;
    case XK_Alt_L: return alt_l;
    case XK_Alt_R: return alt_r;
    case XK_Super_L: return super_l;
    case XK_Super_R: return super_r;
    case XK_Caps_Lock: return caps_lock;
    case XK_Num_Lock: return num_lock;
    default: return {};
  }
}

}  // namespace

Keyboard::Keyboard(Display* display) : display_(display), keymap_(display), spares_(display) {
  keymap_.set_skip([this](KeyCode code) { return spares_.is_spare(code); });
  lock_mask_ = LockMask | keymap_.num_lock_mask();
  const Keymap::State state = keymap_.state();
  locks_at_start_ = state.locked_mods & lock_mask_;
  group_at_start_ = state.locked_group;
}

Keyboard::~Keyboard() {
  if (lost_) return;
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (!it->suspended) key(it->code, false);
    if (it->spare) spares_.release(it->code);
  }
  held_.clear();
  // The viewer's lock keys and group were the viewer's; the desktop gets its own back.
  const Keymap::State state = keymap_.state();
  if ((state.locked_mods & lock_mask_) != locks_at_start_) keymap_.lock_mods(lock_mask_, locks_at_start_);
  if (state.locked_group != group_at_start_) keymap_.lock_group(group_at_start_);
  XFlush(display_);
}

void Keyboard::forget() {
  lost_ = true;
  held_.clear();
  spares_.forget();
}

void Keyboard::key(KeyCode code, bool down) { XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime); }

void Keyboard::follow_changes() {
  if (keymap_.note_changes()) spares_.refresh();
}

bool Keyboard::held_code(KeyCode code) const {
  return std::any_of(held_.begin(), held_.end(), [code](const Held& h) { return h.code == code && !h.suspended; });
}

void Keyboard::suspend_modifiers() {
  for (Held& h : held_) {
    if (h.suspended || !keymap_.shifts(h.code)) continue;
    key(h.code, false);
    h.suspended = true;
  }
}

void Keyboard::resume() {
  if (std::none_of(held_.begin(), held_.end(), [](const Held& h) { return h.suspended; })) return;
  // Pressed again in another order than the viewer's, modifiers may make a
  // group switch (Shift+Alt under grp:alt_shift_toggle) the viewer never did.
  const unsigned group = keymap_.state().locked_group;
  for (Held& h : held_) {
    if (h.suspended) {
      key(h.code, true);
      h.suspended = false;
    }
  }
  if (keymap_.state().locked_group != group) keymap_.lock_group(group);
}

void Keyboard::press(std::uint16_t id, KeySym keysym) {
  resume();
  for (const Held& h : held_) {
    if (h.id == id) return key(h.code, true);  // auto-repeat of a held key
  }
  follow_changes();
  const unsigned group = keymap_.state().group;
  const auto names = modifier_keys(keysym);
  for (KeySym name : names.empty() ? std::span<const KeySym>(&keysym, 1) : names) {
    if (const auto code = keymap_.find_keysym(name, group)) {
      key(*code, true);
      held_.push_back({id, *code, false, false});
      return;
    }
  }
  if (!names.empty()) return;  // a layout without the modifier: dropped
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

void Keyboard::type(char32_t character) {
  follow_changes();
  suspend_modifiers();
  const Keymap::State state = keymap_.state();
  auto place = keymap_.find_char(character, state.group);
  // A key that the viewer holds would only repeat.
  if (place && held_code(place->code)) place.reset();
  bool spare = false;
  if (!place) {
    const KeyCode code = spares_.acquire(keysym_for_char(character));
    if (code == 0) return;
    place = Keymap::Place{code, state.group, 0};
    spare = true;
  }
  std::vector<KeyCode> mods;
  for (unsigned bit = 1; bit <= place->mods; bit <<= 1) {
    if ((place->mods & bit) == 0) continue;
    if (const auto k = keymap_.modifier_key(bit, place->group)) mods.push_back(*k);
  }

  if (state.locked_mods != 0) keymap_.lock_mods(state.locked_mods, 0);
  if (place->group != state.group) keymap_.lock_group(place->group);
  for (KeyCode m : mods) key(m, true);
  key(place->code, true);
  key(place->code, false);
  for (auto m = mods.rbegin(); m != mods.rend(); ++m) key(*m, false);
  if (place->group != state.group) keymap_.lock_group(state.locked_group);
  if (state.locked_mods != 0) keymap_.lock_mods(state.locked_mods, state.locked_mods);
  if (spare) spares_.release(place->code);
}

}  // namespace zov_desktop::platform::input::x11
