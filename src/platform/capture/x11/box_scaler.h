#pragma once
// Box-filter scaling of one BGRX picture into another of a fixed size, with
// exactly the result of frame::blit_scaled over the whole destination, but
// able to redo only the destination pixels that a changed source rectangle
// reaches. The spans and divisors are worked out once per size pair.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/capture/x11/pixel_rect.h"

namespace zov_desktop::platform::capture::x11 {

class BoxScaler {
 public:
  BoxScaler(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t dest_width,
            std::uint32_t dest_height);

  // Rewrites the destination pixels (rows of dest_width * 4 bytes, alpha
  // 255) whose boxes meet source columns [x0, x1) and rows [y0, y1), and
  // returns them.
  PixelRect scale(const std::uint8_t* source, std::size_t source_stride, std::uint8_t* dest,
             std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);

  void scale_all(const std::uint8_t* source, std::size_t source_stride, std::uint8_t* dest) {
    (void)scale(source, source_stride, dest, 0, 0, source_width_, source_height_);
  }

 struct Span {
    std::uint32_t start;
    std::uint32_t end;
  };

 private:
  static std::vector<Span> spans(std::uint32_t source, std::uint32_t dest);
  // First destination index whose span ends after `from`, and the index
  // past the last one whose span starts before `to`.
  static std::uint32_t first_reaching(const std::vector<Span>& spans, std::uint32_t from);
  static std::uint32_t end_reaching(const std::vector<Span>& spans, std::uint32_t to);

  std::uint32_t source_width_;
  std::uint32_t source_height_;
  std::uint32_t dest_width_;
  std::vector<Span> rows_;
  std::vector<Span> columns_;
  // Per pixel count of a box: the multiplier m with v / count == (v * m) >> 40
  // for every v up to 255 * count; larger counts divide.
  std::vector<std::uint64_t> reciprocal_;
  // One row of per-column channel sums over a row's span of source rows.
  std::vector<std::uint16_t> narrow_;
  std::vector<std::uint32_t> sums_;
};

}  // namespace zov_desktop::platform::capture::x11
