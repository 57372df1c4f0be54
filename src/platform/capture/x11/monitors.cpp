#include "platform/capture/x11/monitors.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

namespace zov_desktop::platform::capture::x11 {
namespace {

std::vector<MonitorRect> randr_monitors(::Display* display) {
  std::vector<MonitorRect> found;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major * 100 + minor < 105) {
    return found;
  }
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  for (int i = 0; list && i < count; ++i) {
    if (list[i].width > 0 && list[i].height > 0) {
      found.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
    }
  }
  if (list) XRRFreeMonitors(list);
  return found;
}

std::vector<MonitorRect> xinerama_heads(::Display* display) {
  std::vector<MonitorRect> found;
  int event_base = 0;
  int error_base = 0;
  if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display)) {
    return found;
  }
  int count = 0;
  XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
  for (int i = 0; heads && i < count; ++i) {
    if (heads[i].width > 0 && heads[i].height > 0) {
      found.push_back({heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height});
    }
  }
  if (heads) XFree(heads);
  return found;
}

}  // namespace

Monitors monitors(::Display* display) {
  Monitors found{randr_monitors(display)};
  if (found.rects.size() <= 1) {
    std::vector<MonitorRect> heads = xinerama_heads(display);
    if (heads.size() > 1 || (found.rects.empty() && !heads.empty())) {
      found.joined_screens = heads.size() > 1;
      found.rects = std::move(heads);
    }
  }
  if (found.rects.empty()) {
    const int screen = DefaultScreen(display);
    found.rects.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
  }
  return found;
}

}  // namespace zov_desktop::platform::capture::x11
