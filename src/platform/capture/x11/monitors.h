#pragma once
// The displays of an X screen, one pixel being one point: the RandR
// monitors; where RandR reports one monitor (or none) but Xinerama several
// heads, as nested servers do, the Xinerama heads; else the root window.

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

namespace zov_desktop::platform::capture::x11 {

struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

std::vector<MonitorRect> monitors(::Display* display);

}  // namespace zov_desktop::platform::capture::x11
