#include "platform/capture/x11/x11_screen_capture.h"

#include <cmath>

#include "platform/capture/x11/connection.h"
#include "platform/capture/x11/monitors.h"
#include "platform/capture/x11/x11_stream.h"

namespace zov_desktop::platform::capture::x11 {

X11ScreenCapture::X11ScreenCapture(std::string display_name)
    : display_name_(std::move(display_name)) {
  init_xlib();
}

Result<ShareableContent> X11ScreenCapture::shareable_content(bool, bool) {
  std::string why;
  const auto connection = Connection::open(display_name_, why);
  if (!connection) return Error{"XOpenDisplay", why};
  ShareableContent content;
  std::uint32_t id = 0;
  Monitors found = monitors(connection->get());
  for (const MonitorRect& m : found.rects) {
    content.displays.push_back({id++, Rect{double(m.x), double(m.y), double(m.width), double(m.height)}});
  }
  if (auto error = connection->take_error()) return Error{"X error", *error};
  std::lock_guard lock(mutex_);
  listed_ = std::move(found);
  return content;
}

Result<ContentFilter> X11ScreenCapture::make_filter(const DisplayInfo& display,
                                                    const std::vector<WindowId>& excluding_windows) {
  const Rect& f = display.frame;
  const bool finite = std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.width) &&
                      std::isfinite(f.height);
  if (!finite || f.width < 1 || f.height < 1 || f.width > 65535 || f.height > 65535 ||
      std::abs(f.x) > 65535 || std::abs(f.y) > 65535) {
    return Error{"invalid display", "display " + std::to_string(display.id) + " has no usable frame"};
  }
  return ContentFilter{display, excluding_windows};
}

Result<std::unique_ptr<Stream>> X11ScreenCapture::make_stream(const ContentFilter& filter,
                                                              const StreamConfiguration& configuration) {
  const Rect& f = filter.display.frame;
  const MonitorRect area{static_cast<std::int32_t>(std::lround(f.x)), static_cast<std::int32_t>(std::lround(f.y)),
                         static_cast<std::int32_t>(std::lround(f.width)),
                         static_cast<std::int32_t>(std::lround(f.height))};
  if (area.width <= 0 || area.height <= 0) return Error{"invalid filter", "empty display"};
  std::optional<Monitors> listed;
  {
    std::lock_guard lock(mutex_);
    listed = listed_;
  }
  return std::unique_ptr<Stream>(std::make_unique<X11Stream>(display_name_, area, configuration, std::move(listed)));
}

}  // namespace zov_desktop::platform::capture::x11
