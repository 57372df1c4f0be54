#include "frame/changes.h"

#include <algorithm>

namespace zov_desktop::frame {

void Changes::add(const Rect& rect) {
  if (everything || rect.empty()) return;
  rects.push_back(rect);
  if (rects.size() <= max_rects) return;
  std::uint64_t x0 = rects[0].x, y0 = rects[0].y, x1 = 0, y1 = 0;
  for (const Rect& r : rects) {
    x0 = std::min<std::uint64_t>(x0, r.x);
    y0 = std::min<std::uint64_t>(y0, r.y);
    x1 = std::max<std::uint64_t>(x1, std::uint64_t{r.x} + r.w);
    y1 = std::max<std::uint64_t>(y1, std::uint64_t{r.y} + r.h);
  }
  rects.assign(1, Rect{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)});
}

void Changes::add(const Changes& other) {
  if (everything) return;
  if (other.everything) {
    *this = all();
    return;
  }
  for (const Rect& r : other.rects) add(r);
}

}  // namespace zov_desktop::frame
