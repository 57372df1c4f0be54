#pragma once
// A half-open rectangle of picture pixels, [x0, x1) x [y0, y1).

#include <algorithm>
#include <cstdint>

namespace zov_desktop::platform::capture::x11 {

struct PixelRect {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;

  bool empty() const { return x0 >= x1 || y0 >= y1; }

  // The smallest rectangle holding both.
  PixelRect united(const PixelRect& other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1),
            std::max(y1, other.y1)};
  }

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace zov_desktop::platform::capture::x11
