#pragma once
// A desktop for the whole-session test: a private Xvfb with the openbox
// window manager, and what a test needs to look at it from outside the
// agent: top-level windows by title, their geometry and window-manager
// state, the stacking order, screen pixels, the keyboard state, and real
// input through xdotool.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop/process.h"
#include "support/x_server.h"
#include "support/xephyr/xephyr.h"

namespace zov_desktop::test::desktop {

using XWindow = unsigned long;  // Xlib's Window

struct Rect {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
};

// "WxH+X+Y", as X geometries are written.
std::ostream& operator<<(std::ostream& out, const Rect& r);

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool near(const Rgb& o, int tolerance = 8) const;
};

// Pixels of a screen area as the X server shows them.
struct Picture {
  Rect area;  // on the screen
  std::vector<Rgb> pixels;  // rows top to bottom
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * area.width + x]; }  // area-relative
  // The bounding box (area-relative) of the largest connected patch of
  // pixels near `colour`; none when it has fewer than `min_pixels`.
  std::optional<Rect> find(const Rgb& colour, int tolerance = 8, int min_pixels = 20) const;
};

// The 256 key bits of XQueryKeymap.
using Keymap = std::array<unsigned char, 32>;

// The keyboard's locks and layout group as XKB keeps them.
struct KeyboardLocks {
  unsigned mods = 0;  // locked modifiers (Caps Lock, Num Lock)
  unsigned group = 0;
  bool operator==(const KeyboardLocks&) const = default;
};

class Desktop {
 public:
  struct Options {
    int width = 1280;
    int height = 720;
    std::string home;  // the window manager's HOME (its cache and settings)
    // Screens of a Xephyr nested in an Xvfb of width x height, which is then
    // the desktop (joined by Xinerama when there are several; its extra
    // arguments, "-resizeable" say); none: the Xvfb itself.
    std::vector<std::pair<int, int>> nested;
    std::vector<std::string> nested_args;
  };

  explicit Desktop(const Options& options);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return nested_ ? nested_->display() : x_.display(); }
  // The root window's size now (a nested server may be resized).
  int width() const;
  int height() const;

  // Managed top-level windows whose title (_NET_WM_NAME, else WM_NAME)
  // equals `title`.
  std::vector<XWindow> windows_titled(const std::string& title) const;
  std::optional<XWindow> window_titled(const std::string& title) const;
  // The client area on the root window; none once the window is gone.
  std::optional<Rect> geometry(XWindow w) const;
  // The atom names in _NET_WM_STATE.
  std::vector<std::string> wm_state(XWindow w) const;
  // Managed windows bottom to top (_NET_CLIENT_LIST_STACKING).
  std::vector<XWindow> stacking() const;
  // Whether the window has a bounding shape that leaves out some of its area.
  bool shaped(XWindow w) const;
  XWindow focused() const;

  // The part of `area` that lies on the screen.
  Picture grab(const Rect& area) const;
  Keymap keys_down() const;
  // Every keycode's keysyms, as XGetKeyboardMapping gives them.
  std::vector<unsigned long> keyboard_mapping() const;
  // The whole XKB keymap as xkbcomp prints it (types, symbols, actions).
  std::string xkb_keymap() const;
  KeyboardLocks keyboard_locks() const;
  // Locks a layout group, as the customer's layout switch does.
  void lock_group(unsigned group) const;

  // Runs xdotool with these arguments (each quoted for the shell); its exit
  // code, and its output into `out`.
  int xdotool(const std::vector<std::string>& args, std::string* out = nullptr) const;
  // Runs a command line (sh -c) on this display.
  int run(const std::string& command, std::string* out = nullptr) const;

 private:
  struct Conn;
  XServer x_;
  std::unique_ptr<Xephyr> nested_;
  std::unique_ptr<Process> wm_;
  std::unique_ptr<Conn> conn_;
};

// Polls `done` every `every` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds every = std::chrono::milliseconds(20));

// Single-quoted for sh.
std::string shell_quote(const std::string& s);

}  // namespace zov_desktop::test::desktop
