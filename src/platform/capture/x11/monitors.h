#pragma once
// The displays of an X screen, one pixel being one point: the RandR
// monitors; where RandR reports one monitor (or none) but Xinerama several
// heads, as nested servers do, the Xinerama heads (X screens joined into
// one root); else the root window.

#include <cstdint>
#include <vector>

typedef struct _XDisplay Display;  // Xlib's, without its macros

namespace zov_desktop::platform::capture::x11 {

struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

struct Monitors {
  std::vector<MonitorRect> rects;
  // The heads are several X screens joined by Xinerama: the root's damage
  // may see only the first of them.
  bool joined_screens = false;

  friend bool operator==(const Monitors&, const Monitors&) = default;
};

Monitors monitors(::Display* display);

}  // namespace zov_desktop::platform::capture::x11
