#pragma once
// The keyboard as the viewer drives it through XTest. Keys are pressed and
// released by the key that names them (a keysym on the first level of the
// current group, else a spare keycode held bound until the release), so a
// keypad digit is a digit and F13 is F13 whatever the local state; a
// modifier is always the layout's own key for it (the right Alt is the
// level-three shift where the layout has no Alt_R), never a spare keycode,
// which XKB would give modifiers of its own choosing. Text goes through
// the key that types the character in the current group, else in another
// group (locked for that key alone), with the modifier keys its level
// needs; only a character no key has goes through a spare keycode. It
// reaches the application with no other modifier state: held modifiers
// are let go first and pressed again only when the next key or button
// needs them; locked ones (Caps Lock, Num Lock) are unlocked around it. At
// the end everything held is released, the spare keycodes are unbound and
// Caps Lock, Num Lock and the locked group are put back as they were at
// the start. Used from one thread at a time.

#include <cstdint>
#include <optional>
#include <vector>

#include <X11/Xlib.h>

#include "platform/input/x11/keymap.h"
#include "platform/input/x11/spare_keys.h"

namespace zov_desktop::platform::input::x11 {

class Keyboard {
 public:
  explicit Keyboard(Display* display);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // A key press or release; `id` pairs a release with its press (a
  // repeated press of a held key repeats it).
  void press(std::uint16_t id, KeySym keysym);
  void release(std::uint16_t id);

  // Types one character: pressed and released.
  void type(char32_t character);

  // Before a pointer button or wheel event: held modifiers that text let go
  // of are pressed again, so a Shift-click is one.
  void before_pointer() { resume(); }

  // Lets everything go without a request, for a connection that is lost.
  void forget();

  std::size_t spare_count() const { return spares_.spare_count(); }

 private:
  struct Held {
    std::uint16_t id;
    KeyCode code;
    bool spare;
    bool suspended;  // let go for text; the viewer still holds it
  };

  void key(KeyCode code, bool down);
  void follow_changes();
  void suspend_modifiers();
  void resume();
  bool held_code(KeyCode code) const;

  Display* display_;
  Keymap keymap_;
  SpareKeys spares_;
  std::vector<Held> held_;
  unsigned lock_mask_ = 0;      // Caps Lock and Num Lock
  unsigned locks_at_start_ = 0;
  unsigned group_at_start_ = 0;
  bool lost_ = false;
};

}  // namespace zov_desktop::platform::input::x11
