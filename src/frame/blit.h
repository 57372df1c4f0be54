#pragma once
// Box-filter scaling of one picture into a rectangle of another, used when
// the viewer's framebuffer keeps a size the capture no longer has.

#include <cstddef>
#include <cstdint>

#include "frame/frame.h"

namespace zov_desktop::frame {

// Writes `source` (source_height rows of `source_stride` bytes, at least
// source_width * 4 of them used, blue-green-red-alpha pixels) scaled into
// the rectangle (x, y, w, h) of `destination`. Each destination pixel is the
// truncated average of its box of source pixels, alpha 255. Rows and columns
// of the rectangle outside the destination are skipped; a zero size on
// either side does nothing.
void blit_scaled(const std::uint8_t* source, std::uint32_t source_width,
                 std::uint32_t source_height, std::size_t source_stride, Frame& destination,
                 std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h);

}  // namespace zov_desktop::frame
