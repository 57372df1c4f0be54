#pragma once
// The viewer's pixel format, as SetPixelFormat carries it. The server
// announces `server_default()` in ServerInit; the encoder obeys whatever
// the viewer chose last.

#include <cstdint>

namespace zov_desktop::rfb {

struct PixelFormat {
  std::uint16_t red_max = 255;
  std::uint16_t green_max = 255;
  std::uint16_t blue_max = 255;
  std::uint8_t bits_per_pixel = 32;  // 8, 16 or 32
  std::uint8_t depth = 24;           // passed on as sent, never used
  std::uint8_t red_shift = 16;
  std::uint8_t green_shift = 8;
  std::uint8_t blue_shift = 0;
  bool big_endian = false;
  bool true_colour = true;

  // 32 bits, depth 24, little-endian, 8-bit components at 16, 8, 0: in
  // memory blue, green, red and a byte that carries nothing.
  static constexpr PixelFormat server_default() { return PixelFormat{}; }

  friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

}  // namespace zov_desktop::rfb
