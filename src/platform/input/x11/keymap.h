#pragma once
// The X server's keymap as the input layer needs it: which key types a
// keysym in the current group, without modifiers or with Shift only (XKB
// rules, so keypad and alphabetic keys come out as applications see them),
// which keys are modifiers, and the keyboard's group and locked modifiers.
// Follows the server's changes through the notices that arrive on the
// connection. Without XKB the core keymap's first two levels serve.

#include <functional>
#include <optional>
#include <unordered_map>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace zov_desktop::platform::input::x11 {

class Keymap {
 public:
  explicit Keymap(Display* display);
  ~Keymap();
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  struct Place {
    KeyCode code = 0;
    bool shift = false;  // the key types the keysym with Shift held
  };
  struct State {
    unsigned group = 0;
    unsigned locked_mods = 0;
  };

  // Keycodes to leave out of every lookup (the spare keycodes, whose
  // bindings come and go).
  void set_skip(std::function<bool(KeyCode)> skip) { skip_ = std::move(skip); }

  // Reads what has arrived on the connection and notes a changed keymap.
  // The connection's events are of no other use to the input layer.
  void note_changes();

  // A key that types `keysym` in `group` with no modifier, else (when
  // `shift_allowed`) one that types it with Shift alone.
  std::optional<Place> find(KeySym keysym, unsigned group, bool shift_allowed);

  // The modifier bits that a key sets, from the modifier map; 0 for others.
  unsigned modifiers(KeyCode code);
  // Keys that lock a modifier when tapped (Caps Lock, Num Lock and the like).
  bool is_lock_key(KeyCode code);

  bool has_xkb() const { return xkb_ok_; }
  // The current group and locked modifiers (a round trip).
  State state();
  unsigned num_lock_mask();
  void lock_mods(unsigned affect, unsigned values);

 private:
  void load();

  Display* display_;
  bool xkb_ok_ = false;
  int xkb_event_ = 0;
  bool stale_ = true;
  std::optional<unsigned> group_;  // the group the tables hold
  XkbDescPtr xkb_ = nullptr;
  XModifierKeymap* modmap_ = nullptr;
  unsigned num_lock_ = 0;
  std::unordered_map<KeySym, KeyCode> plain_;
  std::unordered_map<KeySym, KeyCode> shifted_;
  std::unordered_map<KeyCode, KeySym> first_;  // level one of each key in the group
  std::function<bool(KeyCode)> skip_;
};

}  // namespace zov_desktop::platform::input::x11
