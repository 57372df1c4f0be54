#pragma once
// The pointer drawn into a grabbed picture: the cursor image from XFixes,
// blended over the picture, with the pixels beneath it kept so that the
// next frame can take it away again without a new grab.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/capture/x11/monitors.h"
#include "platform/capture/x11/pixel_rect.h"

#include <X11/Xlib.h>

namespace zov_desktop::platform::capture::x11 {

struct CursorImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t xhot = 0;
  std::int32_t yhot = 0;
  std::vector<std::uint32_t> argb;  // premultiplied, row by row
};

// The current cursor image; none when XFixes has none to give.
std::optional<CursorImage> fetch_cursor(::Display* display);

class CursorOverlay {
 public:
  // Puts back what lay under the cursor last drawn; returns the pixels
  // touched (empty when none was drawn).
  PixelRect remove(std::uint8_t* pixels, std::size_t stride);

  // Blends `image` with its hot spot at root position (x, y) into the
  // picture of `area` (BGRX rows of `stride` bytes), keeping the pixels
  // beneath; returns the pixels touched.
  PixelRect draw(const CursorImage& image, std::int32_t x, std::int32_t y, std::uint8_t* pixels,
                 std::size_t stride, const MonitorRect& area);

 private:
  PixelRect drawn_;
  std::vector<std::uint8_t> beneath_;
};

}  // namespace zov_desktop::platform::capture::x11
