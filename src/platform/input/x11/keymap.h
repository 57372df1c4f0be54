#pragma once
// The X server's keymap as the input layer needs it: which key types a
// character (in which group, with which modifiers held), which key names a
// keysym on its first level, what holding a key does to the modifiers and
// the group, and the keyboard's group and locked modifiers. Read through
// XKB (key types, symbols and actions, so keypad and alphabetic keys, the
// level-three shift and every group come out as applications see them);
// without XKB the core keymap's first two levels and modifier map serve.
// Follows the server's changes through the notices that arrive on the
// connection.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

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
    unsigned group = 0;  // the group in which the key types it
    unsigned mods = 0;   // the modifiers its level needs, each set by a key of the layout
  };
  struct State {
    unsigned group = 0;  // the effective group
    unsigned locked_group = 0;
    unsigned locked_mods = 0;
  };

  // Keycodes to leave out of every lookup (the spare keycodes, whose
  // bindings come and go).
  void set_skip(std::function<bool(KeyCode)> skip) { skip_ = std::move(skip); }

  // Reads what has arrived on the connection; true when the keymap changed
  // beyond the skipped keycodes. The connection's events are of no other
  // use to the input layer.
  bool note_changes();

  // The key that types `character`: a level of `group` if one has it, else
  // of the next groups in turn; the level with the fewest modifiers first,
  // then the lowest keycode. Keypad keys are left out.
  std::optional<Place> find_char(char32_t character, unsigned group);
  // The key whose first level in `group` is `keysym`.
  std::optional<KeyCode> find_keysym(KeySym keysym, unsigned group);
  // A key that sets modifier bit `mod` alone while it is held, in `group`.
  std::optional<KeyCode> modifier_key(unsigned mod, unsigned group);
  // Whether holding the key changes the modifiers or the group that other
  // keys are read with (lock and latch keys do not count).
  bool shifts(KeyCode code);

  bool has_xkb() const { return xkb_ok_; }
  // The current group and locked modifiers (a round trip).
  State state();
  unsigned num_lock_mask();
  void lock_mods(unsigned affect, unsigned values);
  void lock_group(unsigned group);

 private:
  static constexpr unsigned kGroupShift = 0x100;  // in an effect: the key moves the group

  struct Level {
    KeyCode code;
    std::uint8_t group;  // the key's own group
    unsigned mods;
  };
  struct Key {
    std::uint8_t group_info = 0;  // XKB's group count and out-of-range rule
    std::array<unsigned, XkbNumKbdGroups> effect{};  // per group: modifier bits, kGroupShift
  };

  void load();
  void load_xkb();
  void load_core();
  void add_level(KeySym keysym, KeyCode code, unsigned group, unsigned mods);
  std::optional<unsigned> key_group(KeyCode code, unsigned group) const;
  bool can_press(unsigned mods, unsigned group);
  bool own_change(int first, int count) const;

  Display* display_;
  bool xkb_ok_ = false;
  int xkb_event_ = 0;
  bool stale_ = true;
  XkbDescPtr xkb_ = nullptr;
  unsigned groups_ = 1;
  unsigned num_lock_ = 0;
  std::vector<Key> keys_;  // by keycode
  std::unordered_map<char32_t, std::vector<Level>> chars_;
  std::unordered_map<KeySym, std::vector<Level>> names_;  // the first levels
  std::function<bool(KeyCode)> skip_;
};

}  // namespace zov_desktop::platform::input::x11
