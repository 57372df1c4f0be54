#pragma once
// Reads back the FramebufferUpdate messages the encoder writes, so tests
// can look at each rectangle.

#include <cstdint>
#include <string>
#include <vector>

namespace zov_desktop::rfb::encoder::test {

struct ParsedRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  std::int32_t encoding = 0;
  std::uint8_t control = 0;        // Tight: the compression-control byte
  std::vector<std::uint8_t> data;  // Raw pixels, fill TPIXEL, JPEG, or basic data as sent
  bool compressed = false;         // Tight basic: data is a zlib part
};

// `bytes_per_pixel` is used for Raw rectangles. Fails the test and returns
// what it read so far when the message is malformed or has trailing bytes.
std::vector<ParsedRect> parse_update(const std::vector<std::uint8_t>& message,
                                     unsigned bytes_per_pixel = 4);

}  // namespace zov_desktop::rfb::encoder::test
