#pragma once
// An X client of the tests that records what an application on the desktop
// receives: a window over the whole screen with the keyboard focus, whose
// key presses are looked up (XLookupString, modifiers applied) only when it
// handles them, as applications do. It reads only inside wait_for, so a test
// that injects first and waits afterwards has a reader that is late.

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

namespace zov_desktop::platform::input::x11::test {

struct Typed {
  KeySym keysym = NoSymbol;
  unsigned state = 0;  // the event's modifier and button state
};

class Watcher {
 public:
  explicit Watcher(const std::string& display_name);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Reads events until `done` holds or `limit` passes; false on the limit.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool wait_keys(std::size_t n) {
    return wait_for([&] { return keys.size() >= n; });
  }
  bool wait_buttons(std::size_t n) {
    return wait_for([&] { return buttons.size() >= n; });
  }

  // The presses of keys that are no modifier keys, in order.
  std::vector<Typed> typed() const;
  std::vector<KeySym> typed_keysyms() const;

  std::pair<int, int> pointer();

  // The server's whole core keymap, as it is now.
  std::vector<KeySym> keymap();
  // The whole XKB keymap as xkbcomp prints it.
  std::string xkb_keymap();
  // Whether the server holds any key down.
  bool any_key_down();
  // The locked modifiers, and setting them as a local user would.
  unsigned locked_mods();
  void lock_mods(unsigned affect, unsigned values);
  unsigned num_lock_mask();
  // The locked group, and locking one as a local user would.
  unsigned locked_group();
  void lock_group(unsigned group);

  Display* display() const { return display_; }

  // Whether a mapping notice refreshes Xlib's keymap at once; without,
  // Xlib refreshes it when a key is looked up, as in many applications.
  bool refreshes_mapping = true;

  std::vector<KeySym> keys;
  std::vector<unsigned> key_states;
  std::vector<unsigned> buttons;
  std::vector<unsigned> button_states;

 private:
  void handle(XEvent& ev);

  Display* display_;
  Window window_ = 0;
  bool mapped_ = false;
};

}  // namespace zov_desktop::platform::input::x11::test
