#pragma once
// Types any character on X11: a keycode that the keymap leaves empty is bound
// to the character's keysym on every level (so a held modifier cannot change
// it), pressed and released. Bindings are kept round-robin over the spare
// keycodes, so a client that reads the keymap late still finds the recent
// characters; they are undone when the keycode is needed again or the object
// goes.

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

namespace zov_desktop::platform::input::x11 {

class SpareKeys {
 public:
  explicit SpareKeys(Display* display);
  ~SpareKeys();
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // Presses and releases a key that types `keysym`; false when no keycode
  // could be found or bound.
  bool type(std::uint32_t keysym);

  std::size_t spare_count() const { return spares_.size(); }

  // Lets every binding go without a request, for a connection that is lost.
  void forget() { spares_.clear(); }

 private:
  struct Spare {
    KeyCode code;
    KeySym bound;  // NoSymbol: empty
  };

  KeyCode bind(KeySym keysym);
  bool still_ours(const Spare& spare);
  void set(KeyCode code, KeySym keysym);

  Display* display_;
  int per_keycode_ = 1;
  std::vector<Spare> spares_;
  std::size_t next_ = 0;
};

}  // namespace zov_desktop::platform::input::x11
