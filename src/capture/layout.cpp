#include "capture/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zov_desktop::capture {
namespace {

constexpr std::uint32_t max_picture_side = 8192;

// Nearest whole number, halves away from zero, saturated into T; NaN is 0.
template <typename T>
T round_saturated(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded <= static_cast<double>(std::numeric_limits<T>::min())) {
    return std::numeric_limits<T>::min();
  }
  if (rounded >= static_cast<double>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(rounded);
}

// Minimum and maximum folds that pass over a NaN operand.
double fold_min(double best, double value) { return std::isnan(value) ? best : std::min(best, value); }
double fold_max(double best, double value) { return std::isnan(value) ? best : std::max(best, value); }

std::uint32_t picture_side(double points, double scale) {
  const std::uint32_t side = round_saturated<std::uint32_t>(points * scale);
  return std::clamp<std::uint32_t>(side, 1, max_picture_side);
}

// Clamp into [lo, hi]; an empty range (a display under one point) gives lo,
// which still lies on the display.
double clamp_into(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

}  // namespace

std::optional<Layout> Layout::create(const std::vector<DesktopRect>& displays,
                                     std::uint32_t max_long_side) {
  if (displays.empty()) return std::nullopt;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double left = inf, top = inf, right = -inf, bottom = -inf;
  for (const DesktopRect& d : displays) {
    left = fold_min(left, d.x);
    top = fold_min(top, d.y);
    right = fold_max(right, d.x + d.w);
    bottom = fold_max(bottom, d.y + d.h);
  }
  const double width = right - left;
  const double height = bottom - top;
  // `!(a > 0)` also catches NaN; an infinite box would give scale 0 and a
  // division by zero in to_desktop.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    return std::nullopt;
  }
  const double scale = std::min(1.0, static_cast<double>(max_long_side) / std::max(width, height));
  if (!(scale > 0)) return std::nullopt;

  Layout layout;
  layout.origin_x_ = left;
  layout.origin_y_ = top;
  layout.bounding_width_ = width;
  layout.bounding_height_ = height;
  layout.scale_ = scale;
  layout.picture_width_ = picture_side(width, scale);
  layout.picture_height_ = picture_side(height, scale);

  const auto pic_w = static_cast<std::int64_t>(layout.picture_width_);
  const auto pic_h = static_cast<std::int64_t>(layout.picture_height_);
  for (const DesktopRect& d : displays) {
    const auto px = round_saturated<std::int32_t>((d.x - left) * scale);
    const auto py = round_saturated<std::int32_t>((d.y - top) * scale);
    const auto right_edge = round_saturated<std::int32_t>(((d.x + d.w) - left) * scale);
    const auto bottom_edge = round_saturated<std::int32_t>(((d.y + d.h) - top) * scale);
    // In 64 bits: a saturated left edge must not wrap the subtraction.
    const std::int64_t pw = std::max<std::int64_t>(1, std::min<std::int64_t>(right_edge, pic_w) - px);
    const std::int64_t ph = std::max<std::int64_t>(1, std::min<std::int64_t>(bottom_edge, pic_h) - py);
    PictureRect picture{px, py,
                        static_cast<std::int32_t>(std::min<std::int64_t>(pw, std::numeric_limits<std::int32_t>::max())),
                        static_cast<std::int32_t>(std::min<std::int64_t>(ph, std::numeric_limits<std::int32_t>::max()))};
    layout.entries_.push_back({d, picture});
  }
  return layout;
}

DesktopPoint Layout::to_desktop(std::uint16_t x, std::uint16_t y) const {
  const double px = std::min(static_cast<double>(x), static_cast<double>(picture_width_) - 1);
  const double py = std::min(static_cast<double>(y), static_cast<double>(picture_height_) - 1);
  const DesktopPoint point{(px + 0.5) / scale_ + origin_x_, (py + 0.5) / scale_ + origin_y_};

  for (const Entry& e : entries_) {
    const DesktopRect& d = e.desktop;
    if (point.x >= d.x && point.x < d.x + d.w && point.y >= d.y && point.y < d.y + d.h) return point;
  }

  // In a gap of the bounding box: the nearest display wins, the earlier one
  // on a tie. A NaN distance never wins.
  std::optional<DesktopPoint> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const Entry& e : entries_) {
    const DesktopRect& d = e.desktop;
    const DesktopPoint clamped{clamp_into(point.x, d.x, d.x + d.w - 1),
                               clamp_into(point.y, d.y, d.y + d.h - 1)};
    const double dx = clamped.x - point.x;
    const double dy = clamped.y - point.y;
    const double distance = dx * dx + dy * dy;
    if (!best) {
      best = clamped;
      best_distance = std::isnan(distance) ? std::numeric_limits<double>::infinity() : distance;
    } else if (distance < best_distance) {
      best = clamped;
      best_distance = distance;
    }
  }
  return best.value_or(point);
}

}  // namespace zov_desktop::capture
