#pragma once
// A captured or composed picture: 4 bytes per pixel (blue, green, red,
// alpha), rows from top to bottom without padding. A Frame owns its bytes
// and is moved, not shared.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zov_desktop::frame {

struct Frame {
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // A picture of the given size with every byte 0.
  static Frame blank(std::uint32_t width, std::uint32_t height);

  std::size_t stride() const { return std::size_t{width} * 4; }
};

}  // namespace zov_desktop::frame
