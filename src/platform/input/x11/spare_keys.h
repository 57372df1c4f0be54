#pragma once
// Keycodes that the keymap leaves empty, bound on demand to a keysym the
// keymap lacks, on every level (so a held modifier cannot change it). An X
// client looks a keycode up only when it handles the event, so a binding
// stays while its key is held, the least recently used one is taken for a
// new keysym, and one used within the last moments is rebound, or at the
// end unbound, only after the server has sent out its events and a short
// pause has passed, giving clients that are a little behind the time to
// read them. A binding is used again only while its keycode still holds
// it: a new keymap (setxkbmap) empties them all. Bindings are recorded on
// the root window (KeycodeClaims) and undone when the object goes; those
// that an earlier run left are taken back at the start.

#include <chrono>
#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

#include "platform/input/x11/keycode_claims.h"

namespace zov_desktop::platform::input::x11 {

class SpareKeys {
 public:
  explicit SpareKeys(Display* display);
  ~SpareKeys();
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // A keycode that types `keysym`, kept bound until release(); 0 when no
  // spare keycode is free.
  KeyCode acquire(KeySym keysym);
  void release(KeyCode code);

  bool is_spare(KeyCode code) const;
  // Reads which keycodes are empty again, after the keymap changed.
  void refresh();
  std::size_t spare_count() const { return spares_.size(); }

  // Lets every binding go without a request, for a connection that is lost.
  void forget();

 private:
  using Clock = std::chrono::steady_clock;
  struct Spare {
    KeyCode code;
    KeySym bound = NoSymbol;
    int holds = 0;                 // acquired and not yet released
    Clock::time_point last_used{};  // the last release
  };

  void set(KeyCode code, KeySym keysym);
  void wait_out(const Spare& spare);
  void wait_until(Clock::time_point at);

  Display* display_;
  KeycodeClaims claims_;
  int per_keycode_ = 1;
  std::vector<Spare> spares_;
  Clock::time_point last_binding_{};
  bool lost_ = false;
};

}  // namespace zov_desktop::platform::input::x11
