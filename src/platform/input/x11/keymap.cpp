#include "platform/input/x11/keymap.h"

#include <algorithm>
#include <bit>

#include <X11/keysym.h>

#include "input/keysym.h"

namespace zov_desktop::platform::input::x11 {
namespace {

// Function, keypad, modifier and dead keys type no text of their own.
bool types_text(KeySym keysym) { return keysym != NoSymbol && (keysym < 0xfe00 || keysym > 0xffff); }

bool is_lock(KeySym keysym) {
  switch (keysym) {
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
    case XK_Scroll_Lock: return true;
    default: return false;
  }
}

}  // namespace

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
}

bool Keymap::own_change(int first, int count) const {
  for (int c = first; c < first + count; ++c) {
    if (!skip_ || !skip_(static_cast<KeyCode>(c))) return false;
  }
  return true;
}

bool Keymap::note_changes() {
  bool changed = false;
  while (XPending(display_) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (ev.type == MappingNotify) {
      const XMappingEvent& m = ev.xmapping;
      if (m.request != MappingKeyboard || !own_change(m.first_keycode, m.count)) changed = true;
    } else if (xkb_ok_ && ev.type == xkb_event_) {
      const auto& x = reinterpret_cast<const XkbEvent&>(ev);
      if (x.any.xkb_type == XkbNewKeyboardNotify) changed = true;
      if (x.any.xkb_type != XkbMapNotify) continue;
      // The spare keycodes' bindings are this program's own doing.
      const XkbMapNotifyEvent& m = x.map;
      constexpr unsigned per_key = XkbKeySymsMask | XkbKeyActionsMask | XkbKeyBehaviorsMask |
                                   XkbExplicitComponentsMask | XkbModifierMapMask | XkbVirtualModMapMask;
      const bool own = (m.changed & ~per_key) == 0 && own_change(m.first_key_sym, m.num_key_syms) &&
                       own_change(m.first_key_act, m.num_key_acts) &&
                       own_change(m.first_key_behavior, m.num_key_behaviors) &&
                       own_change(m.first_key_explicit, m.num_key_explicit) &&
                       own_change(m.first_modmap_key, m.num_modmap_keys) &&
                       own_change(m.first_vmodmap_key, m.num_vmodmap_keys);
      if (!own) changed = true;
    }
  }
  if (changed) stale_ = true;
  return changed;
}

void Keymap::add_level(KeySym keysym, KeyCode code, unsigned group, unsigned mods) {
  if (!types_text(keysym)) return;
  const auto c = zov_desktop::input::keysym::keysym_char(static_cast<std::uint32_t>(keysym));
  if (c) chars_[*c].push_back({code, static_cast<std::uint8_t>(group), mods});
}

void Keymap::load() {
  stale_ = false;
  chars_.clear();
  names_.clear();
  keys_.clear();
  groups_ = 1;
  num_lock_ = 0;
  if (xkb_ != nullptr) XkbFreeKeyboard(xkb_, 0, True);
  xkb_ = xkb_ok_ ? XkbGetMap(display_, XkbAllClientInfoMask | XkbAllServerInfoMask, XkbUseCoreKbd) : nullptr;
  if (xkb_ != nullptr && xkb_->map != nullptr && xkb_->server != nullptr) {
    load_xkb();
  } else {
    load_core();
  }
}

void Keymap::load_xkb() {
  keys_.resize(static_cast<std::size_t>(xkb_->max_key_code) + 1);
  for (int c = xkb_->min_key_code; c <= xkb_->max_key_code; ++c) {
    const auto code = static_cast<KeyCode>(c);
    if (skip_ && skip_(code)) continue;
    Key& key = keys_[code];
    key.group_info = XkbKeyGroupInfo(xkb_, code);
    const unsigned groups = XkbKeyNumGroups(xkb_, code);
    for (unsigned g = 0; g < groups && g < XkbNumKbdGroups; ++g) {
      const XkbKeyTypePtr type = XkbKeyKeyType(xkb_, code, g);
      const unsigned width = XkbKeyGroupWidth(xkb_, code, g);
      const KeySym first = XkbKeySymEntry(xkb_, code, 0, g);
      if (first != NoSymbol) names_[first].push_back({code, static_cast<std::uint8_t>(g), 0});
      add_level(first, code, g, 0);
      for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        if (entry.active && entry.level > 0 && entry.level < width) {
          add_level(XkbKeySymEntry(xkb_, code, entry.level, g), code, g, entry.mods.mask);
        }
      }
      // What holding the key does is the action of its first level.
      if (const XkbAction* a = XkbKeyActionEntry(xkb_, code, 0, g)) {
        if (a->type == XkbSA_SetMods) {
          const bool modmap = (a->mods.flags & XkbSA_UseModMapMods) != 0;
          key.effect[g] = a->mods.mask != 0 ? a->mods.mask : modmap ? xkb_->map->modmap[code] : 0u;
        } else if (a->type == XkbSA_SetGroup) {
          key.effect[g] = kGroupShift;
        }
      }
      if (g == 0 && first == XK_Num_Lock) num_lock_ |= xkb_->map->modmap[code];
    }
    groups_ = std::max(groups_, groups);
  }
}

void Keymap::load_core() {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display_, &min, &max);
  if (max < min) return;
  KeySym* core = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
  XModifierKeymap* modmap = XGetModifierMapping(display_);
  keys_.resize(static_cast<std::size_t>(max) + 1);
  for (int c = min; c <= max && core != nullptr && per > 0; ++c) {
    const auto code = static_cast<KeyCode>(c);
    if (skip_ && skip_(code)) continue;
    const KeySym plain = core[(c - min) * per];
    const KeySym shifted = per > 1 ? core[(c - min) * per + 1] : NoSymbol;
    keys_[code].group_info = 1;
    if (plain != NoSymbol) names_[plain].push_back({code, 0, 0});
    add_level(plain, code, 0, 0);
    if (shifted != plain) add_level(shifted, code, 0, ShiftMask);
    unsigned mods = 0;
    for (int mod = 0; modmap != nullptr && mod < 8; ++mod) {
      for (int i = 0; i < modmap->max_keypermod; ++i) {
        if (modmap->modifiermap[mod * modmap->max_keypermod + i] == code) mods |= 1u << mod;
      }
    }
    if (plain == XK_Num_Lock) num_lock_ |= mods;
    keys_[code].effect[0] = is_lock(plain) ? 0 : mods;
  }
  if (core != nullptr) XFree(core);
  if (modmap != nullptr) XFreeModifiermap(modmap);
}

std::optional<unsigned> Keymap::key_group(KeyCode code, unsigned group) const {
  if (code >= keys_.size()) return std::nullopt;
  const unsigned info = keys_[code].group_info;
  const unsigned n = XkbNumGroups(info);
  if (n == 0) return std::nullopt;
  if (group < n) return group;
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbRedirectIntoRange: {
      const unsigned r = XkbOutOfRangeGroupNumber(info);
      return r < n ? r : 0;
    }
    case XkbClampIntoRange: return n - 1;
    default: return group % n;
  }
}

std::optional<KeyCode> Keymap::modifier_key(unsigned mod, unsigned group) {
  if (stale_) load();
  for (std::size_t c = 0; c < keys_.size(); ++c) {
    const auto code = static_cast<KeyCode>(c);
    const auto g = key_group(code, group);
    if (g && keys_[c].effect[*g] == mod) return code;
  }
  return std::nullopt;
}

bool Keymap::can_press(unsigned mods, unsigned group) {
  for (unsigned bit = 1; bit <= mods; bit <<= 1) {
    if ((mods & bit) != 0 && !modifier_key(bit, group)) return false;
  }
  return true;
}

std::optional<Keymap::Place> Keymap::find_char(char32_t character, unsigned group) {
  if (stale_) load();
  const auto it = chars_.find(character);
  if (it == chars_.end()) return std::nullopt;
  for (unsigned i = 0; i < groups_; ++i) {
    const unsigned g = (group + i) % groups_;
    const Level* best = nullptr;
    for (const Level& level : it->second) {
      if (key_group(level.code, g) != level.group) continue;
      if (best != nullptr) {
        const int more = std::popcount(level.mods) - std::popcount(best->mods);
        if (more > 0 || (more == 0 && level.code >= best->code)) continue;
      }
      if (can_press(level.mods, g)) best = &level;
    }
    if (best != nullptr) return Place{best->code, g, best->mods};
  }
  return std::nullopt;
}

std::optional<KeyCode> Keymap::find_keysym(KeySym keysym, unsigned group) {
  if (stale_) load();
  const auto it = names_.find(keysym);
  if (it == names_.end()) return std::nullopt;
  std::optional<KeyCode> found;
  for (const Level& level : it->second) {
    if (key_group(level.code, group) == level.group && (!found || level.code < *found)) found = level.code;
  }
  return found;
}

bool Keymap::shifts(KeyCode code) {
  if (stale_) load();
  if (code >= keys_.size()) return false;
  for (unsigned effect : keys_[code].effect) {
    if (effect != 0) return true;
  }
  return false;
}

Keymap::State Keymap::state() {
  if (!xkb_ok_) return {};
  XkbStateRec rec{};
  if (XkbGetState(display_, XkbUseCoreKbd, &rec) != Success) return {};
  return {rec.group, rec.locked_group, rec.locked_mods};
}

unsigned Keymap::num_lock_mask() {
  if (stale_) load();
  return num_lock_;
}

void Keymap::lock_mods(unsigned affect, unsigned values) {
  if (xkb_ok_ && affect != 0) XkbLockModifiers(display_, XkbUseCoreKbd, affect, values);
}

void Keymap::lock_group(unsigned group) {
  if (xkb_ok_) XkbLockGroup(display_, XkbUseCoreKbd, group);
}

}  // namespace zov_desktop::platform::input::x11
