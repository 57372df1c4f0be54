#pragma once
// Which spare keycodes runs of this program have bound, recorded on the root
// window ("ZOV_SPARE_KEYCODES": owner window, owner mark, keycode, keysym per
// entry), so that a run that ended without undoing its bindings (killed, or
// its X connection cut) leaves them to the next run instead of keeping them
// taken for good. Each run has an unmapped window marked with a number of
// its own; an entry whose owner window is gone, or no longer carries that
// mark, belongs to a run that is over. Updates of the record run under a
// server grab, as several runs may share one display.

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

namespace zov_desktop::platform::input::x11 {

class KeycodeClaims {
 public:
  explicit KeycodeClaims(Display* display);
  // Removes this run's entries and its owner window.
  ~KeycodeClaims();
  KeycodeClaims(const KeycodeClaims&) = delete;
  KeycodeClaims& operator=(const KeycodeClaims&) = delete;

  // Empties the keycodes that runs which are over left bound, where they
  // still hold only the keysym recorded for them, and forgets those runs'
  // entries.
  void reclaim_abandoned(int keysyms_per_keycode);

  // This run has bound `code` to `keysym`, or unbound it.
  void record(KeyCode code, KeySym keysym);
  void drop(KeyCode code);

  // Lets everything go without a request, for a connection that is lost.
  void forget() { display_ = nullptr; }

 private:
  struct Entry {
    unsigned long owner;
    unsigned long mark;
    unsigned long code;
    unsigned long keysym;
  };
  std::vector<Entry> read();
  void write(const std::vector<Entry>& entries);
  // Changes this run's entries under a grab: `change` edits the whole list.
  template <typename Change>
  void update(Change change);
  bool alive(unsigned long owner, unsigned long mark, const std::vector<Window>& top);

  Display* display_;
  Atom record_ = 0;
  Atom owner_mark_ = 0;
  Window owner_ = 0;
  unsigned long mark_ = 0;
};

}  // namespace zov_desktop::platform::input::x11
