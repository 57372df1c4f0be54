#include "platform/capture/x11/cursor.h"

#include <cstring>

#include <X11/extensions/Xfixes.h>

namespace zov_desktop::platform::capture::x11 {

std::optional<CursorImage> fetch_cursor(::Display* display) {
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) return std::nullopt;
  CursorImage out;
  out.width = image->width;
  out.height = image->height;
  out.xhot = image->xhot;
  out.yhot = image->yhot;
  const std::size_t count = std::size_t{image->width} * image->height;
  out.argb.resize(count);
  // XFixes hands 32-bit values in unsigned longs.
  for (std::size_t i = 0; i < count; ++i) out.argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
  XFree(image);
  return out;
}

PixelRect CursorOverlay::remove(std::uint8_t* pixels, std::size_t stride) {
  const PixelRect touched = drawn_;
  if (touched.empty()) return touched;
  const std::size_t row_bytes = std::size_t{touched.x1 - touched.x0} * 4;
  for (std::uint32_t y = touched.y0; y < touched.y1; ++y) {
    std::memcpy(pixels + y * stride + std::size_t{touched.x0} * 4,
                beneath_.data() + (y - touched.y0) * row_bytes, row_bytes);
  }
  drawn_ = {};
  return touched;
}

PixelRect CursorOverlay::draw(const CursorImage& image, std::int32_t x, std::int32_t y,
                              std::uint8_t* pixels, std::size_t stride, const MonitorRect& area) {
  drawn_ = {};
  // The image's top-left corner in picture coordinates.
  const std::int64_t left = std::int64_t{x} - image.xhot - area.x;
  const std::int64_t top = std::int64_t{y} - image.yhot - area.y;
  const std::int64_t x0 = std::max<std::int64_t>(left, 0);
  const std::int64_t y0 = std::max<std::int64_t>(top, 0);
  const std::int64_t x1 = std::min<std::int64_t>(left + image.width, area.width);
  const std::int64_t y1 = std::min<std::int64_t>(top + image.height, area.height);
  if (x0 >= x1 || y0 >= y1) return drawn_;
  drawn_ = {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
            static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1)};

  const std::size_t row_bytes = static_cast<std::size_t>(x1 - x0) * 4;
  beneath_.resize(row_bytes * static_cast<std::size_t>(y1 - y0));
  for (std::int64_t py = y0; py < y1; ++py) {
    std::uint8_t* row = pixels + static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(x0) * 4;
    std::memcpy(beneath_.data() + static_cast<std::size_t>(py - y0) * row_bytes, row, row_bytes);
    const std::uint32_t* src =
        image.argb.data() + static_cast<std::size_t>(py - top) * image.width + (x0 - left);
    for (std::int64_t px = x0; px < x1; ++px, ++src, row += 4) {
      const std::uint32_t a = *src >> 24;
      if (a == 0) continue;
      const std::uint32_t keep = 255 - a;
      // Premultiplied: out = cursor + picture * (1 - alpha).
      row[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (*src & 0xFF) + (row[0] * keep + 127) / 255));
      row[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((*src >> 8) & 0xFF) + (row[1] * keep + 127) / 255));
      row[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((*src >> 16) & 0xFF) + (row[2] * keep + 127) / 255));
    }
  }
  return drawn_;
}

}  // namespace zov_desktop::platform::capture::x11
