#pragma once
// How all displays are placed and scaled into one picture of whole pixels,
// and how a picture pixel maps back to a desktop point for pointer input.
// Plain arithmetic; built once per opening of the capturer.

#include <cstdint>
#include <optional>
#include <vector>

namespace zov_desktop::capture {

// A display's frame in the shared desktop space, in points.
struct DesktopRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// Where a display lies in the combined picture, in pixels; w and h >= 1.
struct PictureRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;

  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

struct DesktopPoint {
  double x = 0;
  double y = 0;
};

class Layout {
 public:
  struct Entry {
    DesktopRect desktop;
    PictureRect picture;
  };

  // None when the list is empty or the displays span no area (or an
  // unbounded one), or when no positive scale results.
  static std::optional<Layout> create(const std::vector<DesktopRect>& displays,
                                      std::uint32_t max_long_side);

  // The desktop point at the centre of picture pixel (x, y), moved onto the
  // nearest display when it falls into a gap that no display covers.
  DesktopPoint to_desktop(std::uint16_t x, std::uint16_t y) const;

  const std::vector<Entry>& entries() const { return entries_; }
  double origin_x() const { return origin_x_; }
  double origin_y() const { return origin_y_; }
  double bounding_width() const { return bounding_width_; }
  double bounding_height() const { return bounding_height_; }
  double scale() const { return scale_; }
  std::uint32_t picture_width() const { return picture_width_; }
  std::uint32_t picture_height() const { return picture_height_; }

 private:
  Layout() = default;

  std::vector<Entry> entries_;
  double origin_x_ = 0;
  double origin_y_ = 0;
  double bounding_width_ = 0;
  double bounding_height_ = 0;
  double scale_ = 1;
  std::uint32_t picture_width_ = 1;
  std::uint32_t picture_height_ = 1;
};

}  // namespace zov_desktop::capture
