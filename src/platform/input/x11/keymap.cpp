#include "platform/input/x11/keymap.h"

#include <X11/keysym.h>

namespace zov_desktop::platform::input::x11 {

Keymap::Keymap(Display* display) : display_(display) {
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  xkb_ok_ = XkbQueryExtension(display_, &opcode, &xkb_event_, &error, &major, &minor) != 0;
  if (xkb_ok_) {
    const unsigned mask = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(display_, XkbUseCoreKbd, mask, mask);
  }
}

Keymap::~Keymap() {
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
  if (modmap_ != nullptr) XFreeModifiermap(modmap_);
}

void Keymap::note_changes() {
  while (XPending(display_) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (ev.type == MappingNotify || (xkb_ok_ && ev.type == xkb_event_)) stale_ = true;
  }
}

void Keymap::load() {
  stale_ = false;
  plain_.clear();
  shifted_.clear();
  first_.clear();
  if (modmap_ != nullptr) XFreeModifiermap(modmap_);
  modmap_ = XGetModifierMapping(display_);
  const unsigned group = group_.value_or(0);

  int min = 0, max = 0;
  XDisplayKeycodes(display_, &min, &max);
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
  xkb_ = xkb_ok_ ? XkbGetMap(display_, XkbAllClientInfoMask, XkbUseCoreKbd) : nullptr;
  int per = 0;
  KeySym* core = xkb_ == nullptr && max >= min
                     ? XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per)
                     : nullptr;

  for (int c = min; c <= max; ++c) {
    const auto code = static_cast<KeyCode>(c);
    if (skip_ && skip_(code)) continue;
    KeySym plain = NoSymbol, shifted = NoSymbol;
    if (xkb_ != nullptr) {
      unsigned used = 0;
      XkbTranslateKeyCode(xkb_, code, XkbBuildCoreState(0, group), &used, &plain);
      XkbTranslateKeyCode(xkb_, code, XkbBuildCoreState(ShiftMask, group), &used, &shifted);
    } else if (core != nullptr && per > 0) {
      plain = core[(c - min) * per];
      shifted = per > 1 ? core[(c - min) * per + 1] : NoSymbol;
    }
    if (plain != NoSymbol) {
      first_.emplace(code, plain);
      plain_.emplace(plain, code);  // the lowest keycode wins
    }
    if (shifted != NoSymbol && shifted != plain) shifted_.emplace(shifted, code);
  }
  if (core != nullptr) XFree(core);
  // Num Lock's modifier is the one its key sets.
  num_lock_ = 0;
  for (const auto& [code, keysym] : first_) {
    if (keysym == XK_Num_Lock) num_lock_ |= modifiers(code);
  }
}

std::optional<Keymap::Place> Keymap::find(KeySym keysym, unsigned group, bool shift_allowed) {
  if (stale_ || group_ != group) {
    group_ = group;
    load();
  }
  if (auto it = plain_.find(keysym); it != plain_.end()) return Place{it->second, false};
  if (!shift_allowed) return std::nullopt;
  if (auto it = shifted_.find(keysym); it != shifted_.end()) return Place{it->second, true};
  return std::nullopt;
}

unsigned Keymap::modifiers(KeyCode code) {
  if (stale_) load();
  unsigned mods = 0;
  if (modmap_ == nullptr) return 0;  // the server is gone
  for (int mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < modmap_->max_keypermod; ++i) {
      if (modmap_->modifiermap[mod * modmap_->max_keypermod + i] == code) mods |= 1u << mod;
    }
  }
  return mods;
}

bool Keymap::is_lock_key(KeyCode code) {
  if (stale_) load();
  const auto it = first_.find(code);
  if (it == first_.end()) return false;
  switch (it->second) {
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_Scroll_Lock:
    case XK_ISO_Lock:
    case XK_ISO_Level3_Lock:
    case XK_ISO_Level5_Lock: return true;
    default: return false;
  }
}

Keymap::State Keymap::state() {
  if (!xkb_ok_) return {};
  XkbStateRec rec{};
  if (XkbGetState(display_, XkbUseCoreKbd, &rec) != Success) return {};
  return {rec.group, rec.locked_mods};
}

unsigned Keymap::num_lock_mask() {
  if (stale_) load();
  return num_lock_;
}

void Keymap::lock_mods(unsigned affect, unsigned values) {
  if (xkb_ok_ && affect != 0) XkbLockModifiers(display_, XkbUseCoreKbd, affect, values);
}

}  // namespace zov_desktop::platform::input::x11
