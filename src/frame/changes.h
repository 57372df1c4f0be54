#pragma once
// Where a picture may differ from the one before it: a few rectangles, or
// anywhere. Every pixel that differs lies in one of the rectangles; a
// rectangle may also cover pixels that did not change.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zov_desktop::frame {

struct Rect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;

  bool empty() const { return w == 0 || h == 0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Changes {
  // More rectangles than this are kept as their bounding box.
  static constexpr std::size_t max_rects = 32;

  bool everything = false;
  std::vector<Rect> rects;  // only when not everything

  static Changes all() { return Changes{true, {}}; }

  bool none() const { return !everything && rects.empty(); }
  // Empty rectangles are passed over.
  void add(const Rect& rect);
  void add(const Changes& other);
  void clear() {
    everything = false;
    rects.clear();
  }
};

}  // namespace zov_desktop::frame
