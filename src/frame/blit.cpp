#include "frame/blit.h"

#include <algorithm>
#include <vector>

namespace zov_desktop::frame {
namespace {

struct Span {
  std::uint64_t start;
  std::uint64_t end;
};

// Source span [start, end) of destination index i out of n: never empty,
// never past the source. Products in 64 bits so large pictures cannot wrap.
Span span_of(std::uint64_t source_len, std::uint64_t i, std::uint64_t n) {
  const std::uint64_t start = source_len * i / n;
  const std::uint64_t next = source_len * (i + 1) / n;
  const std::uint64_t end = std::min(source_len, std::max(next, start + 1));
  return {start, end};
}

}  // namespace

void blit_scaled(const std::uint8_t* source, std::uint32_t source_width,
                 std::uint32_t source_height, std::size_t source_stride, Frame& destination,
                 std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0 || source_width == 0 || source_height == 0) return;
  const std::int64_t dest_w = destination.width;
  const std::int64_t dest_h = destination.height;

  // Column spans are the same for every row: work them out once.
  // Only the indexes whose target lies inside the destination are visited,
  // so a huge rectangle costs no more than the destination itself.
  const auto first_col = static_cast<std::uint64_t>(std::max<std::int64_t>(0, -std::int64_t{x}));
  const auto end_col = static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(dest_w - std::int64_t{x}, 0, std::int64_t{w}));
  const auto first_row = static_cast<std::uint64_t>(std::max<std::int64_t>(0, -std::int64_t{y}));
  const auto end_row = static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(dest_h - std::int64_t{y}, 0, std::int64_t{h}));
  if (first_col >= end_col || first_row >= end_row) return;

  std::vector<Span> columns;
  std::vector<std::int64_t> targets;
  for (std::uint64_t j = first_col; j < end_col; ++j) {
    columns.push_back(span_of(source_width, j, w));
    targets.push_back(std::int64_t{x} + static_cast<std::int64_t>(j));
  }

  for (std::uint64_t i = first_row; i < end_row; ++i) {
    const std::int64_t target_row = std::int64_t{y} + static_cast<std::int64_t>(i);
    const Span rows = span_of(source_height, i, h);
    std::uint8_t* out_row =
        destination.pixels.data() + static_cast<std::size_t>(target_row) * destination.stride();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const Span cols = columns[c];
      std::uint64_t blue = 0, green = 0, red = 0;
      for (std::uint64_t r = rows.start; r < rows.end; ++r) {
        const std::uint8_t* p = source + r * source_stride + cols.start * 4;
        for (std::uint64_t k = cols.start; k < cols.end; ++k, p += 4) {
          blue += p[0];
          green += p[1];
          red += p[2];
        }
      }
      const std::uint64_t count = (rows.end - rows.start) * (cols.end - cols.start);
      std::uint8_t* out = out_row + static_cast<std::size_t>(targets[c]) * 4;
      out[0] = static_cast<std::uint8_t>(blue / count);
      out[1] = static_cast<std::uint8_t>(green / count);
      out[2] = static_cast<std::uint8_t>(red / count);
      out[3] = 255;
    }
  }
}

}  // namespace zov_desktop::frame
