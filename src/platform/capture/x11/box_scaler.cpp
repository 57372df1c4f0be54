#include "platform/capture/x11/box_scaler.h"

#include <algorithm>

namespace zov_desktop::platform::capture::x11 {
namespace {

constexpr int kShift = 40;
// Below this count, 255 * count * count < 2^40 and the multiplier is exact.
constexpr std::uint64_t kExactCounts = 65000;

}  // namespace

std::vector<BoxScaler::Span> BoxScaler::spans(std::uint32_t source, std::uint32_t dest) {
  std::vector<Span> out(dest);
  for (std::uint64_t i = 0; i < dest; ++i) {
    const std::uint64_t start = std::uint64_t{source} * i / dest;
    const std::uint64_t next = std::uint64_t{source} * (i + 1) / dest;
    const std::uint64_t end = std::min<std::uint64_t>(source, std::max(next, start + 1));
    out[i] = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
  }
  return out;
}

BoxScaler::BoxScaler(std::uint32_t source_width, std::uint32_t source_height,
                     std::uint32_t dest_width, std::uint32_t dest_height)
    : source_width_(source_width),
      source_height_(source_height),
      dest_width_(dest_width),
      rows_(spans(source_height, dest_height)),
      columns_(spans(source_width, dest_width)),
      narrow_(std::size_t{source_width} * 4),
      sums_(std::size_t{source_width} * 4) {
  std::uint64_t tallest = 1;
  std::uint64_t widest = 1;
  for (const Span& s : rows_) tallest = std::max<std::uint64_t>(tallest, s.end - s.start);
  for (const Span& s : columns_) widest = std::max<std::uint64_t>(widest, s.end - s.start);
  const std::uint64_t largest = std::min(tallest * widest, kExactCounts);
  reciprocal_.assign(largest + 1, 0);
  for (std::uint64_t d = 1; d < reciprocal_.size(); ++d) reciprocal_[d] = ((std::uint64_t{1} << kShift) / d) + 1;
}

std::uint32_t BoxScaler::first_reaching(const std::vector<Span>& spans, std::uint32_t from) {
  const auto it = std::partition_point(spans.begin(), spans.end(),
                                       [from](const Span& s) { return s.end <= from; });
  return static_cast<std::uint32_t>(it - spans.begin());
}

std::uint32_t BoxScaler::end_reaching(const std::vector<Span>& spans, std::uint32_t to) {
  const auto it = std::partition_point(spans.begin(), spans.end(),
                                       [to](const Span& s) { return s.start < to; });
  return static_cast<std::uint32_t>(it - spans.begin());
}

namespace {

// Averages each destination column's span of `row` (4 values per source
// column from column `base` on: blue, green, red, unused), whose values are
// sums over `height` source rows.
template <class T>
void average_columns(const T* row, std::uint32_t base, std::uint8_t* out, const std::vector<BoxScaler::Span>& columns,
                     std::uint32_t j0, std::uint32_t j1, std::uint64_t height,
                     const std::vector<std::uint64_t>& reciprocal) {
  for (std::uint32_t j = j0; j < j1; ++j, out += 4) {
    const BoxScaler::Span cols = columns[j];
    std::uint64_t blue = 0;
    std::uint64_t green = 0;
    std::uint64_t red = 0;
    for (std::uint32_t c = cols.start; c < cols.end; ++c) {
      const T* p = row + std::size_t{c - base} * 4;
      blue += p[0];
      green += p[1];
      red += p[2];
    }
    const std::uint64_t count = height * (cols.end - cols.start);
    if (count < reciprocal.size()) {
      const std::uint64_t m = reciprocal[count];
      out[0] = static_cast<std::uint8_t>((blue * m) >> kShift);
      out[1] = static_cast<std::uint8_t>((green * m) >> kShift);
      out[2] = static_cast<std::uint8_t>((red * m) >> kShift);
    } else {
      out[0] = static_cast<std::uint8_t>(blue / count);
      out[1] = static_cast<std::uint8_t>(green / count);
      out[2] = static_cast<std::uint8_t>(red / count);
    }
    out[3] = 255;
  }
}

// Sums `rows` source rows of `n` bytes each, `stride` apart, into `sums`.
template <class T>
void add_rows(const std::uint8_t* first, std::size_t stride, std::uint32_t rows, std::size_t n, T* sums) {
  for (std::size_t k = 0; k < n; ++k) sums[k] = first[k];
  for (std::uint32_t r = 1; r < rows; ++r) {
    const std::uint8_t* p = first + r * stride;
    for (std::size_t k = 0; k < n; ++k) sums[k] = static_cast<T>(sums[k] + p[k]);
  }
}

}  // namespace

PixelRect BoxScaler::scale(const std::uint8_t* source, std::size_t source_stride, std::uint8_t* dest,
                           std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  x1 = std::min(x1, source_width_);
  y1 = std::min(y1, source_height_);
  if (x0 >= x1 || y0 >= y1 || rows_.empty() || columns_.empty()) return {};
  const std::uint32_t i0 = first_reaching(rows_, y0);
  const std::uint32_t i1 = end_reaching(rows_, y1);
  const std::uint32_t j0 = first_reaching(columns_, x0);
  const std::uint32_t j1 = end_reaching(columns_, x1);
  if (i0 >= i1 || j0 >= j1) return {};
  const std::uint32_t c0 = columns_[j0].start;
  const std::uint32_t c1 = columns_[j1 - 1].end;
  const std::size_t bytes = std::size_t{c1 - c0} * 4;

  for (std::uint32_t i = i0; i < i1; ++i) {
    const Span rows = rows_[i];
    const std::uint32_t height = rows.end - rows.start;
    const std::uint8_t* first = source + std::size_t{rows.start} * source_stride;
    std::uint8_t* out = dest + (std::size_t{i} * dest_width_ + j0) * 4;
    if (height == 1) {
      average_columns(first, 0, out, columns_, j0, j1, 1, reciprocal_);
    } else if (height <= 257) {  // 257 * 255 fits 16 bits
      add_rows(first + std::size_t{c0} * 4, source_stride, height, bytes, narrow_.data());
      average_columns(narrow_.data(), c0, out, columns_, j0, j1, height, reciprocal_);
    } else {
      add_rows(first + std::size_t{c0} * 4, source_stride, height, bytes, sums_.data());
      average_columns(sums_.data(), c0, out, columns_, j0, j1, height, reciprocal_);
    }
  }
  return {j0, i0, j1, i1};
}

}  // namespace zov_desktop::platform::capture::x11
